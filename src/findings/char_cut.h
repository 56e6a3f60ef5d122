// Cutting texts by characters rather than bytes.
//
// Messages are decoded UTF-8, and the summary prefixes and timeline details are limits in
// characters: counting code points keeps a cut from splitting a multi-byte sequence.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane {

// Number of code points of a UTF-8 text (bytes that do not continue a sequence).
inline std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first n code points of a UTF-8 text (the whole text when it is shorter).
inline std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == n) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

}  // namespace quorvane
