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

namespace base64_detail {

// The encoders behind append_base64: n bytes (n divisible by 3) to the 4n/3 characters at out.
using Encoder = void (*)(const unsigned char* in, std::size_t n, char* out);

// One table lookup per six bits; runs everywhere.
void encode_scalar(const unsigned char* in, std::size_t n, char* out);
// Sixteen characters per step in 128-bit registers (SSSE3) and thirty-two in 256-bit ones
// (AVX2); null where the build or the processor lacks the instructions.
Encoder encoder_ssse3();
Encoder encoder_avx2();
// The one append_base64 uses: the widest the processor runs.
Encoder best_encoder();

}  // namespace base64_detail

}  // namespace quorvane
