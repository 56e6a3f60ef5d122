// A map from text keys that keeps the order in which keys were first inserted.
//
// Outputs show map order, so every map the analyses build is one of these. Lookups are linear
// for small maps (the common case: event details, a handful of boards) and go through a hash
// index once the map grows: an open-addressing table of positions into the entries, so a map
// of hundreds of thousands of keys costs no allocation per key and no second copy of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

template <typename V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(const OrderedMap& other) : items_(other.items_) { rebuild_index(); }
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      items_ = other.items_;
      rebuild_index();
    }
    return *this;
  }
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;
  OrderedMap(std::initializer_list<value_type> init) {
    for (const auto& kv : init) (*this)[kv.first] = kv.second;
  }

  // The value under key, inserted default-constructed at the end when missing.
  V& operator[](std::string_view key) {
    if (V* v = find(key)) return *v;
    return insert_new(key, V{});
  }

  // Sets key to value; a key already present keeps its position.
  void set(std::string_view key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return;
    }
    insert_new(key, std::move(value));
  }

  V* find(std::string_view key) {
    const std::size_t i = index_of(key);
    return i == npos ? nullptr : &items_[i].second;
  }
  const V* find(std::string_view key) const {
    const std::size_t i = index_of(key);
    return i == npos ? nullptr : &items_[i].second;
  }
  bool contains(std::string_view key) const { return index_of(key) != npos; }
  const V& at(std::string_view key) const {
    const V* v = find(key);
    if (!v) throw std::out_of_range("OrderedMap::at: no key " + std::string(key));
    return *v;
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  bool operator==(const OrderedMap& other) const { return items_ == other.items_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr std::size_t kIndexFrom = 16;

  // Slots hold an entry's position plus one; 0 marks an empty slot. At most half the slots are
  // in use, so a probe ends soon.
  using Slots = std::vector<std::uint32_t>;

  static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

  std::size_t index_of(std::string_view key) const {
    if (!index_) {
      for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].first == key) return i;
      return npos;
    }
    const Slots& slots = *index_;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash_of(key) & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots[at];
      if (slot == 0) return npos;
      if (items_[slot - 1].first == key) return slot - 1;
    }
  }

  V& insert_new(std::string_view key, V value) {
    if (items_.size() >= std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("OrderedMap: too many keys");
    items_.emplace_back(std::string(key), std::move(value));
    if (index_ && items_.size() * 2 <= index_->size()) {
      place(*index_, items_.size() - 1);
    } else if (items_.size() >= kIndexFrom) {
      rebuild_index();
    }
    return items_.back().second;
  }

  void place(Slots& slots, std::size_t i) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hash_of(items_[i].first) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<std::uint32_t>(i + 1);
  }

  void rebuild_index() {
    if (items_.size() < kIndexFrom) {
      index_.reset();
      return;
    }
    std::size_t capacity = 64;
    while (capacity < items_.size() * 4) capacity *= 2;
    auto slots = std::make_unique<Slots>(capacity, 0);
    for (std::size_t i = 0; i < items_.size(); ++i) place(*slots, i);
    index_ = std::move(slots);
  }

  std::vector<value_type> items_;
  // Built only once the map is large: most maps (event details) stay small, and an empty
  // pointer keeps them cheap to create and move.
  std::unique_ptr<Slots> index_;
};

}  // namespace quorvane
