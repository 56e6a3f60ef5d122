#include "classify/substring_set.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quorvane {
namespace {

std::uint16_t pair_at(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

SubstringSet::SubstringSet(std::span<const Key> keys) {
  for (const Key& key : keys) {
    const std::size_t offset = key.text.find(key.anchor);
    if (key.text.size() < 2 || key.anchor.size() != 2 || offset == std::string_view::npos ||
        key.bit > 63)
      throw std::invalid_argument("SubstringSet: bad key " + std::string(key.text));
    const std::uint16_t pair =
        pair_at(reinterpret_cast<const unsigned char*>(key.text.data() + offset));
    anchors_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    candidates_.push_back({pair, offset, std::uint64_t{1} << key.bit, std::string(key.text)});
  }
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const Candidate& a, const Candidate& b) { return a.pair < b.pair; });
}

std::uint64_t SubstringSet::verify(const unsigned char* s, std::size_t n, std::size_t at,
                                   std::uint16_t pair, std::uint64_t found) const {
  auto it = std::lower_bound(candidates_.begin(), candidates_.end(), pair,
                             [](const Candidate& c, std::uint16_t p) { return c.pair < p; });
  for (; it != candidates_.end() && it->pair == pair; ++it) {
    if (found & it->mask) continue;
    if (at < it->offset) continue;
    const std::size_t start = at - it->offset;
    if (it->text.size() > n - start) continue;
    if (std::memcmp(s + start, it->text.data(), it->text.size()) == 0) found |= it->mask;
  }
  return found;
}

std::uint64_t SubstringSet::scan(std::string_view text) const {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint64_t found = 0;
  if (n < 2) return found;
  unsigned prev = s[0];
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned cur = s[i];
    const unsigned pair = prev | (cur << 8);
    if ((anchors_[pair >> 6] >> (pair & 63)) & 1)
      found = verify(s, n, i - 1, static_cast<std::uint16_t>(pair), found);
    prev = cur;
  }
  return found;
}

}  // namespace quorvane
