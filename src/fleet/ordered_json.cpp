#include "fleet/ordered_json.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using Json = nlohmann::ordered_json;

// The member vector under an object's map interface, whose own insertion searches first.
Json::object_t::Container& members_of(Json& object) {
  return object.get_ref<Json::object_t&>();
}

// Builds the document from the parser's events. An open object gathers its members in a
// vector of its own, whose keys can be moved when it grows, with a key index beside it once it
// is no longer small; it becomes a JSON object when it closes.
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Builder(const JsonShape* shape, JsonItemSink* sink) : root_shape_(shape), sink_(sink) {}

  bool null() { return skip_scalar() || add(Json(nullptr)); }
  bool boolean(bool v) { return skip_scalar() || add(Json(v)); }
  bool number_integer(number_integer_t v) { return skip_scalar() || add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return skip_scalar() || add(Json(v)); }
  bool number_float(number_float_t v, const string_t& /*text*/) {
    return skip_scalar() || add(Json(v));
  }
  bool string(string_t& v) { return skip_scalar() || add(Json(std::move(v))); }
  bool binary(binary_t& v) { return skip_scalar() || add(Json::binary(std::move(v))); }

  bool start_object(std::size_t /*size*/) {
    const JsonShape* shape = nullptr;
    if (skip_container(shape)) return true;
    Frame& f = open_.emplace_back();
    f.is_object = true;
    f.shape = shape;
    return true;
  }
  bool key(string_t& k) {
    if (skipped_depth_ > 0) return true;
    Frame& f = open_.back();
    next_shape_ = nullptr;
    if (f.shape) {
      const auto& members = f.shape->members;
      const auto it = std::find_if(members.begin(), members.end(),
                                   [&](const JsonShape::Member& m) { return m.name == k; });
      if (it == members.end()) {
        drop_next_ = true;
        return true;
      }
      next_shape_ = it->shape;
    }
    f.key = std::move(k);
    return true;
  }
  bool end_object() {
    if (skipped_depth_ > 0) {
      --skipped_depth_;
      return true;
    }
    Frame& f = open_.back();
    Json done = Json::object();
    auto& members = members_of(done);
    members.reserve(f.members.size());
    for (auto& [k, v] : f.members) members.emplace_back(std::move(k), std::move(v));
    open_.pop_back();
    return add(std::move(done));
  }
  bool start_array(std::size_t /*size*/) {
    const JsonShape* shape = nullptr;
    if (skip_container(shape)) return true;
    open_.emplace_back().shape = shape;
    if (shape && shape->to_sink && sink_) sink_->begin_array();
    return true;
  }
  bool end_array() {
    if (skipped_depth_ > 0) {
      --skipped_depth_;
      return true;
    }
    Json done = Json::array();
    done.get_ref<Json::array_t&>() = std::move(open_.back().items);
    open_.pop_back();
    return add(std::move(done));
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  Json take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  static constexpr std::size_t kIndexFrom = 8;
  static constexpr std::size_t kMissing = static_cast<std::size_t>(-1);

  // Whether the value that begins is left out, and the shape it is read with otherwise. A
  // member the object's shape does not name, or an element of an array whose shape keeps
  // none, is read but not kept, and so is everything inside it.
  bool left_out(const JsonShape*& shape) {
    if (skipped_depth_ > 0) return true;
    if (open_.empty()) {
      shape = root_shape_;
      return false;
    }
    const Frame& f = open_.back();
    if (f.is_object) {
      const bool drop = drop_next_;
      drop_next_ = false;
      shape = next_shape_;
      return drop;
    }
    shape = f.shape ? f.shape->items : nullptr;
    return f.shape && !f.shape->items;
  }
  bool skip_scalar() {
    const JsonShape* unused = nullptr;
    return left_out(unused);
  }
  bool skip_container(const JsonShape*& shape) {
    if (left_out(shape)) {
      ++skipped_depth_;
      return true;
    }
    return false;
  }

  struct Frame {
    bool is_object = false;
    const JsonShape* shape = nullptr;                   // null: kept whole
    std::vector<Json> items;                            // of an array
    std::vector<std::pair<std::string, Json>> members;  // of an object
    std::string key;                                    // of the member being read
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  bool add(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& f = open_.back();
    if (!f.is_object) {
      if (f.shape && f.shape->to_sink && sink_) {
        sink_->item(std::move(v));
      } else {
        f.items.push_back(std::move(v));
      }
      return true;
    }
    if (const std::size_t at = find(f); at != kMissing) {
      f.members[at].second = std::move(v);
      return true;
    }
    if (f.index) f.index->emplace(f.key, f.members.size());
    f.members.emplace_back(std::move(f.key), std::move(v));
    if (!f.index && f.members.size() == kIndexFrom) {
      f.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < f.members.size(); ++i) f.index->emplace(f.members[i].first, i);
    }
    return true;
  }

  static std::size_t find(const Frame& f) {
    if (f.index) {
      const auto it = f.index->find(f.key);
      return it == f.index->end() ? kMissing : it->second;
    }
    for (std::size_t i = 0; i < f.members.size(); ++i)
      if (f.members[i].first == f.key) return i;
    return kMissing;
  }

  const JsonShape* root_shape_;            // what is kept of the whole text; null: everything
  JsonItemSink* sink_;                     // takes the elements of arrays whose shape says so
  bool drop_next_ = false;                 // the value to come belongs to a member left out
  const JsonShape* next_shape_ = nullptr;  // the shape of the member value to come
  std::size_t skipped_depth_ = 0;          // containers open inside a value left out
  std::vector<Frame> open_;
  Json root_;
  std::string error_;
};

// The bytes of a file for the JSON parser, each run of white space outside strings given as
// one blank. The parser keeps every character of a token's surroundings for its messages, so a
// file of nothing but white space would otherwise take as much memory as its size.
class SqueezedJsonFile : public std::streambuf {
 public:
  explicit SqueezedJsonFile(InputFile& file) : file_(file) {}
  const std::optional<std::error_code>& error() const { return error_; }
  // A NUL byte outside strings was given out. The parser takes one for the end of the text, so
  // a parse that succeeded stopped there, with the rest of the file unread.
  bool nul_seen() const { return nul_seen_; }

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      std::size_t n = 0;
      try {
        n = file_.read(in_.data(), in_.size());
      } catch (const std::system_error& e) {
        error_ = e.code();
      }
      if (n == 0) return traits_type::eof();
      std::size_t w = 0;
      for (std::size_t r = 0; r < n; ++r) {
        const char c = in_[r];
        if (in_string_) {
          if (escaped_) {
            escaped_ = false;
          } else if (c == '\\') {
            escaped_ = true;
          } else if (c == '"') {
            in_string_ = false;
          }
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
          if (blank_) continue;
          blank_ = true;
          out_[w++] = ' ';
          continue;
        } else if (c == '"') {
          in_string_ = true;
        } else if (c == '\0') {
          nul_seen_ = true;
        }
        blank_ = false;
        out_[w++] = c;
      }
      setg(out_.data(), out_.data(), out_.data() + w);
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  InputFile& file_;
  std::optional<std::error_code> error_;
  bool in_string_ = false;
  bool escaped_ = false;
  bool blank_ = false;  // the last byte given out was a squeezed blank
  bool nul_seen_ = false;
  std::array<char, 1 << 16> in_;
  std::array<char, 1 << 16> out_;
};

constexpr std::string_view kNulAfterValue =
    "syntax error after the JSON value: a NUL byte where only white space may follow";

}  // namespace

void reserve_members(Json& object, std::size_t n) {
  members_of(object).reserve(n);
}

void append_new_member(Json& object, std::string key, Json value) {
  members_of(object).emplace_back(std::move(key), std::move(value));
}

std::variant<Json, std::string> parse_ordered_json(std::string_view text, const JsonShape* shape,
                                                   JsonItemSink* sink) {
  Builder builder(shape, sink);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return builder.error();
  // A NUL byte inside a string or before the value's end fails the parse; after the value the
  // parser takes it for the end of the text.
  if (text.find('\0') != std::string_view::npos) return std::string(kNulAfterValue);
  return builder.take_root();
}

std::variant<Json, std::string> parse_ordered_json_file(InputFile& file, const JsonShape* shape,
                                                        JsonItemSink* sink) {
  SqueezedJsonFile buffer(file);
  std::istream in(&buffer);
  Builder builder(shape, sink);
  const bool parsed = Json::sax_parse(in, &builder);
  if (buffer.error()) return buffer.error()->message();
  if (!parsed) return builder.error();
  if (buffer.nul_seen()) return std::string(kNulAfterValue);
  return builder.take_root();
}

}  // namespace quorvane
