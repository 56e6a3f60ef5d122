// Ordered JSON objects built and read in time linear in their size.
//
// nlohmann's ordered_json keeps an object's members in a vector and looks a key up by
// comparing it with every member, so building or parsing an object member by member takes
// time quadratic in its size. Records hold objects that grow with the logs (one member per
// board), so they are built and read through these helpers instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/input_file.h"

namespace quorvane {

// Makes room for n members in all. Members are pairs with a constant key, which a growing
// vector copies, values and all, rather than moves: an object that is filled member by member
// is given its room first.
void reserve_members(nlohmann::ordered_json& object, std::size_t n);

// Appends a member whose key the object does not hold yet; the caller guarantees that.
void append_new_member(nlohmann::ordered_json& object, std::string key,
                       nlohmann::ordered_json value);

// Which parts of a JSON text a parse keeps. A value read with a shape keeps, when it is an
// object, only the members named in `members`, each read with its own shape, and when it is an
// array, its elements read with `items`, or none when `items` is null; a scalar is kept as it
// stands. A value read without a shape (a null pointer) is kept whole. What is left out is
// still checked as JSON, and a value keeps its kind: an object stays an object, an array an
// array, however little of it is kept.
struct JsonShape {
  struct Member {
    std::string_view name;
    const JsonShape* shape;
  };
  std::vector<Member> members;
  const JsonShape* items = nullptr;
  // The elements of an array read with this shape go to the parse's item sink, one at a time as
  // each is complete, instead of into the array, which stays empty.
  bool to_sink = false;
};

// Takes the elements of arrays whose shape sends them to the sink.
class JsonItemSink {
 public:
  virtual ~JsonItemSink() = default;
  // Such an array begins; a later one (a member met again) takes the place of the earlier.
  virtual void begin_array() = 0;
  virtual void item(nlohmann::ordered_json&& value) = 0;
};

// Parses JSON text as nlohmann::ordered_json::parse would: members in text order, and a key
// met again keeps its first position and takes the later value. With a shape, only what it
// names is kept (see JsonShape). Gives the parser's error message for text that is not JSON;
// text that goes on after the value with anything but white space, a NUL byte included, is
// not JSON either.
std::variant<nlohmann::ordered_json, std::string> parse_ordered_json(
    std::string_view text, const JsonShape* shape = nullptr, JsonItemSink* sink = nullptr);
// The same for the text of an open file, read as it is parsed: reading stops at the first
// fault, and memory does not grow with runs of white space between the values. (Positions in
// error messages count a run of white space as one character.)
std::variant<nlohmann::ordered_json, std::string> parse_ordered_json_file(
    InputFile& file, const JsonShape* shape = nullptr, JsonItemSink* sink = nullptr);

}  // namespace quorvane
