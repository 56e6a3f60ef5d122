// Base64 (standard alphabet, "=" padding, no line breaks).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// Length of the Base64 text of n bytes.
constexpr std::size_t base64_length(std::size_t n) {
  return (n + 2) / 3 * 4;
}

// Appends the Base64 text of bytes to out. Encoding consecutive pieces one after another gives
// the encoding of their concatenation when every piece but the last has a length divisible
// by 3.
void append_base64(std::string& out, std::string_view bytes);

}  // namespace quorvane
