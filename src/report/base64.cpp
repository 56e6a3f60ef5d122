#include "report/base64.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVANE_BASE64_X86 1
#include <immintrin.h>
// Not on Windows: GCC there cannot keep 256-bit values spilled to the stack aligned.
#if !defined(_WIN32)
#define QUORVANE_BASE64_AVX2 1
#endif
#endif

namespace quorvane {
namespace base64_detail {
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

#if defined(QUORVANE_BASE64_X86)

// The wide encoders work on the twelve bytes at the start of each 128-bit lane (four groups of
// three) and turn them into sixteen characters:
//  - each group [a b c] is spread over a 32-bit word as the bytes b a c b, so that its four
//    6-bit values can be moved into place with two 16-bit multiplications;
//  - the values 0..63 become characters by adding one of five offsets ('A', 'a' - 26, '0' - 52,
//    '+' - 62, '/' - 63), picked by a byte shuffle from the value's range.

// The spread: bytes 1 0 2 1 of each group of three, in each lane.
#define QUORVANE_BASE64_SPREAD 10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1
// The offsets by range index: 0 for 26..51, 1..10 for the digits, 11 '+', 12 '/', 13 for 0..25.
#define QUORVANE_BASE64_OFFSETS                                                              \
  0, 0, 'A', '/' - 63, '+' - 62, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, \
      '0' - 52, '0' - 52, '0' - 52, '0' - 52, 'a' - 26

[[gnu::target("ssse3")]] inline __m128i characters_128(__m128i in) {
  const __m128i spread = _mm_shuffle_epi8(in, _mm_set_epi8(QUORVANE_BASE64_SPREAD));
  // Bits of a and b for the first two values, of b and c for the last two.
  const __m128i first = _mm_mulhi_epu16(_mm_and_si128(spread, _mm_set1_epi32(0x0fc0fc00)),
                                        _mm_set1_epi32(0x04000040));
  const __m128i second = _mm_mullo_epi16(_mm_and_si128(spread, _mm_set1_epi32(0x003f03f0)),
                                         _mm_set1_epi32(0x01000010));
  const __m128i values = _mm_or_si128(first, second);
  __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
  range = _mm_or_si128(range,
                       _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
  return _mm_add_epi8(values, _mm_shuffle_epi8(_mm_set_epi8(QUORVANE_BASE64_OFFSETS), range));
}

// Reads sixteen bytes for every twelve it encodes, so the last steps are left to the scalar
// encoder.
[[gnu::target("ssse3")]] void encode_ssse3(const unsigned char* in, std::size_t n, char* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 12, out += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), characters_128(bytes));
  }
  encode_scalar(in + i, n - i, out);
}

#if defined(QUORVANE_BASE64_AVX2)
// The same on two lanes: each lane gets twelve bytes of its own, so the step reads 28 bytes
// for the 24 it encodes.
[[gnu::target("avx2")]] void encode_avx2(const unsigned char* in, std::size_t n, char* out) {
  const __m256i spread_order = _mm256_set_epi8(QUORVANE_BASE64_SPREAD, QUORVANE_BASE64_SPREAD);
  const __m256i offsets = _mm256_set_epi8(QUORVANE_BASE64_OFFSETS, QUORVANE_BASE64_OFFSETS);
  std::size_t i = 0;
  for (; i + 28 <= n; i += 24, out += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread_order);
    const __m256i first = _mm256_mulhi_epu16(
        _mm256_and_si256(spread, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i second = _mm256_mullo_epi16(
        _mm256_and_si256(spread, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(first, second);
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values),
                                                    _mm256_set1_epi8(13)));
    const __m256i chars = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
  }
  encode_ssse3(in + i, n - i, out);
}
#endif

#undef QUORVANE_BASE64_SPREAD
#undef QUORVANE_BASE64_OFFSETS

#endif

}  // namespace

void encode_scalar(const unsigned char* in, std::size_t n, char* o) {
  for (std::size_t i = 0; i < n; i += 3, o += 4) {
    const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(o, kPairs.pairs[v >> 12], 2);
    std::memcpy(o + 2, kPairs.pairs[v & 0xfff], 2);
  }
}

Encoder encoder_ssse3() {
#if defined(QUORVANE_BASE64_X86)
  if (__builtin_cpu_supports("ssse3")) return encode_ssse3;
#endif
  return nullptr;
}

Encoder encoder_avx2() {
#if defined(QUORVANE_BASE64_AVX2)
  if (__builtin_cpu_supports("avx2")) return encode_avx2;
#endif
  return nullptr;
}

Encoder best_encoder() {
  static const Encoder best = [] {
    if (Encoder e = encoder_avx2()) return e;
    if (Encoder e = encoder_ssse3()) return e;
    return &encode_scalar;
  }();
  return best;
}

}  // namespace base64_detail

void append_base64(std::string& out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 3 * 3;
  const base64_detail::Encoder encode = base64_detail::best_encoder();
  // Encoded through a small buffer and appended, so the output is written once, not first
  // zero-filled by a resize.
  constexpr std::size_t kGroupBytes = std::size_t{3} * 4096;
  char buf[kGroupBytes / 3 * 4];
  for (std::size_t i = 0; i < whole; i += kGroupBytes) {
    const std::size_t n = std::min(kGroupBytes, whole - i);
    encode(in + i, n, buf);
    out.append(buf, n / 3 * 4);
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    constexpr const char* kChars = base64_detail::kAlphabet;
    const unsigned v =
        (unsigned{in[whole]} << 16) | (rest == 2 ? unsigned{in[whole + 1]} << 8 : 0u);
    const char tail[4] = {kChars[(v >> 18) & 63], kChars[(v >> 12) & 63],
                          rest == 2 ? kChars[(v >> 6) & 63] : '=', '='};
    out.append(tail, 4);
  }
}

}  // namespace quorvane
