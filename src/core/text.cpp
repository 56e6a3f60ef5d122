/*
 * Implements ASCII trimming, case folding and substring search, a fast byte search, UTF-8 checking
 * and repair, printable escaping, number formats and HTML escaping. The UTF-8 work follows one
 * loop: ascii_run skips a run of bytes below 0x80 a word at a time, then check_sequence judges the
 * multi-byte sequence at the first high byte. The caller keeps that sequence, stops there or
 * writes a replacement. valid_utf8_prefix and append_decoded_utf8 alternate the two calls,
 * printable calls check_sequence alone at each high byte, and decode_utf8 skips the loop for pure
 * ASCII input.
 */
#include "core/text.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace quorvane {

std::string_view trim_left(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && is_space(s[b])) ++b;
  // When every byte is white space, b reaches s.size() and the result is an empty view at the end
  // of s.
  return s.substr(b);
}

std::string_view trim_right(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && is_space(s[e - 1])) --e;
  // An all-blank input leaves e at 0 and gives an empty view.
  return s.substr(0, e);
}

std::string_view trim(std::string_view s) {
  return trim_right(trim_left(s));
}

std::string lower(std::string_view s) {
  std::string out(s);
  // to_lower changes only A to Z, so bytes of 0x80 and above pass through untouched.
  for (char& c : out) c = to_lower(c);
  return out;
}

bool contains_icase(std::string_view haystack, std::string_view needle) {
  // An empty needle matches anywhere, even in an empty haystack.
  if (needle.empty()) return true;
  if (needle.size() > haystack.size()) return false;
  // Each start position compares up to needle.size() folded bytes; for haystack "aBc" and needle
  // "bc", the match is found at i = 1.
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && to_lower(haystack[i + j]) == to_lower(needle[j])) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

const char* find_byte(const char* p, const char* end, char c) {
#if defined(__GLIBC__)
  // memchr converts c to unsigned char, so negative char values are found too; a miss maps to end.
  const void* found = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return found ? static_cast<const char*>(found) : end;
#else
  static_assert(std::endian::native == std::endian::little, "the first match is the lowest byte");
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  // c repeated in all eight bytes; for '\n' (0x0A) this is 0x0A0A0A0A0A0A0A0A.
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    word ^= pattern;  // a zero byte where c stands
    // The lowest flagged byte is the first zero byte; flags above it may be false ones.
    const std::uint64_t zero = (word - kOnes) & ~word & kHighs;
    // The flag of byte k is bit 8k+7, so shifting the bit index right by 3 gives k; a match in
    // byte 2 sets bit 23, and 23 >> 3 = 2.
    if (zero != 0) return p + (std::countr_zero(zero) >> 3);
    p += 8;
  }
  while (p < end && *p != c) ++p;
  return p;
#endif
}

bool is_ascii(std::string_view s) {
  // A run as long as the input means no byte has its high bit set.
  return ascii_run(reinterpret_cast<const unsigned char*>(s.data()), s.size()) == s.size();
}

namespace {

// The sequence that starts with a byte >= 0x80: how many bytes a well-formed one needs (0 when
// the byte cannot start one) and how many of its bytes, lead included, are present and
// well-formed. The allowed range of the first continuation byte excludes overlong forms,
// surrogates and values above U+10FFFF.
struct Sequence {
  std::size_t length;
  // valid stops at the first out-of-range continuation byte or at the end of input, so valid <
  // length marks a broken or truncated sequence.
  std::size_t valid;
};

Sequence check_sequence(const unsigned char* s, std::size_t n) {
  const unsigned char b = s[0];
  std::size_t length;
  // Every continuation byte must lie in 0x80..0xBF; only the first one may get narrower bounds
  // below, and the loop restores the defaults after it.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    // 0xE0 followed by 0x80..0x9F would be overlong, and 0xED followed by 0xA0..0xBF would encode
    // a surrogate.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    // 0xF0 followed by a byte below 0x90 would be overlong, and 0xF4 followed by a byte above 0x8F
    // would exceed U+10FFFF.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    // Lone continuation bytes, the overlong leads 0xC0 and 0xC1, and 0xF5..0xFF start no sequence.
    return {0, 0};
  }
  std::size_t valid = 1;
  // Testing valid < n keeps the reads inside s[0..n), so a sequence cut off by the end of input
  // reports valid < length.
  while (valid < length && valid < n) {
    const unsigned char c = s[valid];
    if (c < lo || c > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++valid;
  }
  return {length, valid};
}

}  // namespace

std::size_t ascii_run(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  // Whole blocks of a text are checked: 32 bytes a step, their four words tested at once.
  while (i + 32 <= n) {
    std::uint64_t w[4];
    std::memcpy(w, s + i, 32);
    // The OR of the four words has a high bit set if any of its 32 bytes does; the 8-byte loop
    // then finds the word that holds it.
    if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
    i += 32;
  }
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_run(s + i, n - i);
    if (i == n) break;
    const Sequence seq = check_sequence(s + i, n - i);
    // Returns the offset of the lead byte, not of the bad continuation; for "a\xC3(" the result is
    // 1.
    if (seq.length == 0 || seq.valid != seq.length) return i;
    i += seq.length;
  }
  return n;
}

bool is_valid_utf8(std::string_view bytes) {
  return valid_utf8_prefix(bytes) == bytes.size();
}

void append_decoded_utf8(std::string& out, std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = ascii_run(s + i, n - i);
    out.append(reinterpret_cast<const char*>(s + i), run);
    i += run;
    if (i == n) break;
    const Sequence seq = check_sequence(s + i, n - i);
    if (seq.length != 0 && seq.valid == seq.length) {
      out.append(reinterpret_cast<const char*>(s + i), seq.length);
      i += seq.length;
    } else {
      // One replacement for the maximal subpart; the byte that broke it is read again.
      out.append(kReplacement, 3);
      // For "\xE2\x82A", valid is 2, so one replacement is written and "A" is copied on the next
      // pass.
      i += seq.length == 0 ? 1 : seq.valid;
    }
  }
}

std::string describe_failure(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "not enough memory";
  if (dynamic_cast<const std::length_error*>(&e) != nullptr)
    return "not enough memory (a size beyond what can be held)";
  // An empty what() gives an empty message here, because printable writes at least one character
  // for each input byte.
  const std::string message = printable(e.what());
  return message.empty() ? "an unknown failure" : message;
}

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const Sequence seq =
          check_sequence(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
      // n is the sequence length when the sequence is well-formed, else 0; a broken lead byte then
      // reaches the switch as \xNN, and its following bytes are handled on later passes.
      const std::size_t n = seq.length != 0 && seq.valid == seq.length ? seq.length : 0;
      if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
        const auto c1 = static_cast<unsigned char>(text[i + 1]);  // U+0080 to U+009F
        out += "\\u00";
        out.push_back(kHex[c1 >> 4]);
        out.push_back(kHex[c1 & 15]);
        i += 2;
        continue;
      }
      if (n > 0) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    // Reached by C0 controls, DEL, and high bytes that start no well-formed sequence.
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    ++i;
  }
  return out;
}

std::string decode_utf8(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  std::string out;
  // The extra 8 bytes leave room for four single-byte replacements, each of which adds two bytes
  // to the output.
  out.reserve(bytes.size() + 8);
  append_decoded_utf8(out, bytes);
  return out;
}

std::string with_thousands(std::int64_t n) {
  std::string digits = std::to_string(n);
  std::size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
  std::string out = digits.substr(0, start);
  const std::size_t len = digits.size() - start;
  for (std::size_t i = 0; i < len; ++i) {
    // A comma goes before digit i when the count of digits from i to the end is a multiple of
    // three; for 1234567 (len 7) commas go before i = 1 and i = 4, giving 1,234,567.
    if (i > 0 && (len - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[start + i]);
  }
  return out;
}

std::string fixed_decimals(double value, int decimals) {
  char buf[512];
  // snprintf returns the full length it needs even when buf is too small, so len shows whether
  // this first call fit.
  const int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  // A negative return means an output error, and the result is then empty.
  if (len < 0) return {};
  if (static_cast<std::size_t>(len) < sizeof buf)
    return std::string(buf, static_cast<std::size_t>(len));
  // For example, 1e308 with 300 decimals needs 610 characters; the extra byte holds snprintf's
  // terminating NUL, which the resize then drops.
  std::string big(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
  big.resize(static_cast<std::size_t>(len));
  return big;
}

void append_html_escaped(std::string& out, std::string_view s) {
  // Escaping goes byte by byte, so the bytes of multi-byte UTF-8 characters (all 0x80 or above)
  // pass through unchanged.
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out.push_back(c);
    }
  }
}

std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_html_escaped(out, s);
  return out;
}

}  // namespace quorvane
