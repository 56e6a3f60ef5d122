/*
 * Builds from the keys a 64 Kbit table of hashed four-byte groups and a hash-sorted list of
 * candidates. scan then probes the text every stride_ bytes and, only on a table hit, has verify
 * compare the whole keys filed under that hash. The constructor sets all four members; scan and
 * verify only read them.
 */
#include "classify/substring_set.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quorvane {
namespace {

// The four bytes at p, hashed to 16 bits. Keys and texts go through the same load, so the
// machine's byte order does not matter.
std::uint16_t hash_at(const unsigned char* p) {
  std::uint32_t x;
  std::memcpy(&x, p, sizeof x);
  // Keeps bits 16 to 31 of the product; distinct groups can share a hash, so a hit only picks
  // candidates to compare.
  return static_cast<std::uint16_t>((x * 0x85EBCA6Bu) >> 16);
}

}  // namespace

SubstringSet::SubstringSet(std::span<const Key> keys) {
  if (keys.empty()) throw std::invalid_argument("SubstringSet: no keys");
  std::size_t width = std::numeric_limits<std::size_t>::max();
  shortest_ = width;
  for (const Key& key : keys) {
    if (key.window.size() < 4 || key.text.find(key.window) == std::string_view::npos ||
        key.bit > 63)
      throw std::invalid_argument("SubstringSet: bad key " + std::string(key.text));
    width = std::min(width, key.window.size());
    shortest_ = std::min(shortest_, key.text.size());
  }
  // A shortest window of six bytes gives a stride of 4: probes at 0, 4, 8 and so on.
  stride_ = width - 2;

  auto add = [this](const unsigned char* group, std::ptrdiff_t offset, const Key& key) {
    const std::uint16_t hash = hash_at(group);
    // The top ten bits pick one of 1024 words and the low six a bit in it: hash 4660 sets bit 52
    // of word 72.
    groups_[hash >> 6] |= std::uint64_t{1} << (hash & 63);
    candidates_.push_back({hash, offset, std::uint64_t{1} << key.bit, std::string(key.text)});
  };
  for (const Key& key : keys) {
    const std::size_t end = key.text.find(key.window) + key.window.size();
    const std::size_t from = end - width;
    const auto* text = reinterpret_cast<const unsigned char*>(key.text.data());
    for (std::size_t at = from; at + 4 <= end; ++at)
      add(text + at, static_cast<std::ptrdiff_t>(at), key);
    if (from > 0) {
      add(text + from - 1, static_cast<std::ptrdiff_t>(from - 1), key);
    } else {
      // The window starts the key: the byte before it may be any.
      for (unsigned b = 0; b < 256; ++b) {
        const unsigned char group[4] = {static_cast<unsigned char>(b), text[0], text[1], text[2]};
        add(group, -1, key);
      }
    }
  }
  // Sorted by hash so that lower_bound in verify finds each hash's run of candidates.
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const Candidate& a, const Candidate& b) { return a.hash < b.hash; });
}

std::uint64_t SubstringSet::verify(const unsigned char* s, std::size_t n, std::size_t at,
                                   std::uint16_t hash, std::uint64_t found) const {
  auto it = std::lower_bound(candidates_.begin(), candidates_.end(), hash,
                             [](const Candidate& c, std::uint16_t h) { return c.hash < h; });
  for (; it != candidates_.end() && it->hash == hash; ++it) {
    // Skips keys whose bit is already set, including other keys that share it.
    if (found & it->mask) continue;
    if (it->offset > 0 && at < static_cast<std::size_t>(it->offset)) continue;
    const std::size_t start = it->offset >= 0 ? at - static_cast<std::size_t>(it->offset) : at + 1;
    // Skips a key that would run past the end of the text.
    if (start > n || it->text.size() > n - start) continue;
    if (std::memcmp(s + start, it->text.data(), it->text.size()) == 0) found |= it->mask;
  }
  return found;
}

std::uint64_t SubstringSet::scan(std::string_view text) const {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint64_t found = 0;
  // A text shorter than every key returns 0 without a single probe.
  if (n < shortest_) return found;
  for (std::size_t at = 0; at + 4 <= n; at += stride_) {
    const std::uint16_t hash = hash_at(s + at);
    if ((groups_[hash >> 6] >> (hash & 63)) & 1) found = verify(s, n, at, hash, found);
  }
  return found;
}

}  // namespace quorvane
