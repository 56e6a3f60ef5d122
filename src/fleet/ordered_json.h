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

// Parses JSON text as nlohmann::ordered_json::parse would: members in text order, and a key
// met again keeps its first position and takes the later value. Members of the top-level
// object named in `dropped` are checked like the rest but left out. Gives the parser's error
// message for text that is not JSON.
std::variant<nlohmann::ordered_json, std::string> parse_ordered_json(
    std::string_view text, const std::vector<std::string_view>& dropped = {});
// The same for the text of an open file, read as it is parsed: reading stops at the first
// fault, and memory does not grow with runs of white space between the values. (Positions in
// error messages count a run of white space as one character.)
std::variant<nlohmann::ordered_json, std::string> parse_ordered_json_file(
    InputFile& file, const std::vector<std::string_view>& dropped = {});

}  // namespace quorvane
