#include "report/base64.h"

#include <algorithm>
#include <cstring>

namespace quorvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: a group of three bytes is two lookups.
struct PairTable {
  char pairs[4096][2];
  constexpr PairTable() : pairs() {
    for (int v = 0; v < 4096; ++v) {
      pairs[v][0] = kAlphabet[v >> 6];
      pairs[v][1] = kAlphabet[v & 63];
    }
  }
};
constexpr PairTable kPairs;

// Encodes n bytes (n divisible by 3) to o.
void encode_groups(const unsigned char* in, std::size_t n, char* o) {
  for (std::size_t i = 0; i < n; i += 3, o += 4) {
    const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(o, kPairs.pairs[v >> 12], 2);
    std::memcpy(o + 2, kPairs.pairs[v & 0xfff], 2);
  }
}

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 3 * 3;
  // Encoded through a small buffer and appended, so the output is written once, not first
  // zero-filled by a resize.
  constexpr std::size_t kGroupBytes = std::size_t{3} * 4096;
  char buf[kGroupBytes / 3 * 4];
  for (std::size_t i = 0; i < whole; i += kGroupBytes) {
    const std::size_t n = std::min(kGroupBytes, whole - i);
    encode_groups(in + i, n, buf);
    out.append(buf, n / 3 * 4);
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    const unsigned v =
        (unsigned{in[whole]} << 16) | (rest == 2 ? unsigned{in[whole + 1]} << 8 : 0u);
    const char tail[4] = {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63],
                          rest == 2 ? kAlphabet[(v >> 6) & 63] : '=', '='};
    out.append(tail, 4);
  }
}

}  // namespace quorvane
