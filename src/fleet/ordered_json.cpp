#include "fleet/ordered_json.h"

#include <cstddef>
#include <memory>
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

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  bool number_integer(number_integer_t v) { return add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return add(Json(v)); }
  bool number_float(number_float_t v, const string_t& /*text*/) { return add(Json(v)); }
  bool string(string_t& v) { return add(Json(std::move(v))); }
  bool binary(binary_t& v) { return add(Json::binary(std::move(v))); }

  bool start_object(std::size_t /*size*/) {
    open_.emplace_back().is_object = true;
    return true;
  }
  bool key(string_t& k) {
    open_.back().key = std::move(k);
    return true;
  }
  bool end_object() {
    Frame& f = open_.back();
    Json done = Json::object();
    auto& members = members_of(done);
    members.reserve(f.members.size());
    for (auto& [k, v] : f.members) members.emplace_back(std::move(k), std::move(v));
    open_.pop_back();
    return add(std::move(done));
  }
  bool start_array(std::size_t /*size*/) {
    open_.emplace_back();
    return true;
  }
  bool end_array() {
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

  struct Frame {
    bool is_object = false;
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
      f.items.push_back(std::move(v));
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

  std::vector<Frame> open_;
  Json root_;
  std::string error_;
};

}  // namespace

void reserve_members(Json& object, std::size_t n) {
  members_of(object).reserve(n);
}

void append_new_member(Json& object, std::string key, Json value) {
  members_of(object).emplace_back(std::move(key), std::move(value));
}

std::variant<Json, std::string> parse_ordered_json(std::string_view text) {
  Builder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return builder.error();
  return builder.take_root();
}

}  // namespace quorvane
