#include "intake/log_line.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/text.h"

namespace quorvane {
namespace {

// The level names as 4-byte words, compared with one load each.
std::uint32_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The end of the run of non-blank bytes that starts at p, in s[0..n). Eight bytes at a time on
// little-endian machines: a byte below 0x21 is a candidate, the first one is found from the
// word's lowest flag (the subtraction's borrow only flags bytes above a real one), and a
// control byte that is not white space sends the search on past it byte by byte.
std::size_t word_end(const char* s, std::size_t p, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    while (p + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + p, 8);
      const std::uint64_t low = (w - kOnes * 0x21) & ~w & (kOnes * 0x80);
      if (low == 0) {
        p += 8;
        continue;
      }
      p += static_cast<std::size_t>(std::countr_zero(low)) / 8;
      if (is_space(s[p])) return p;
      ++p;
    }
  }
  while (p < n && !is_space(s[p])) ++p;
  return p;
}

constexpr std::uint32_t kInfo = packed_word<std::uint32_t>("INFO"),
                        kWarn = packed_word<std::uint32_t>("WARN"),
                        kErro = packed_word<std::uint32_t>("ERRO");

}  // namespace

std::optional<LogLine> parse_line(std::string_view raw) {
  const char* const s = raw.data();
  std::size_t n = raw.size();
  while (n > 0 && is_space(s[n - 1])) --n;
  std::size_t p = 0;
  while (p < n && is_space(s[p])) ++p;

  // Most lines that are not log lines fail on the first byte after the leading blanks.
  constexpr std::size_t kTimeLen = 23;
  if (n - p < kTimeLen + 2 || !is_digit(s[p])) return std::nullopt;
  Timestamp ts;
  if (!read_log_time(s + p, ts)) return std::nullopt;
  p += kTimeLen;
  if (!is_space(s[p])) return std::nullopt;
  do ++p;
  while (p < n && is_space(s[p]));

  // The level, then at least one blank. Only lines long enough for a level and the blank after
  // it can match, so the four bytes of a level are readable when n - p > 4.
  if (n - p <= 4) return std::nullopt;
  std::string_view level;
  const std::uint32_t head = load4(s + p);
  if (head == kInfo) {
    level = "INFO";
  } else if (head == kWarn) {
    level = "WARN";
  } else if (head == kErro && s[p + 4] == 'R') {
    level = "ERROR";
  } else {
    return std::nullopt;
  }
  p += level.size();
  if (p >= n || !is_space(s[p])) return std::nullopt;
  do ++p;
  while (p < n && is_space(s[p]));
  if (p >= n) return std::nullopt;

  // The word: a run of non-blank characters. The module is the whole word when a colon follows
  // it (after optional blanks); otherwise the part of the word before its last colon.
  const std::size_t word_begin = p;
  const std::size_t word_last = word_end(s, p, n);
  std::size_t q = word_last;
  while (q < n && is_space(s[q])) ++q;

  std::size_t module_end;
  std::size_t message_begin;
  if (q < n && s[q] == ':') {
    module_end = word_last;
    message_begin = q + 1;
  } else {
    std::size_t colon = word_last;
    while (colon > word_begin + 1 && s[colon - 1] != ':') --colon;
    if (colon <= word_begin + 1) return std::nullopt;
    module_end = colon - 1;  // the last colon, which is not the word's first character
    message_begin = colon;
  }
  while (message_begin < n && is_space(s[message_begin])) ++message_begin;
  return LogLine{ts, level, std::string_view(s + word_begin, module_end - word_begin),
                 std::string_view(s + message_begin, n - message_begin)};
}

}  // namespace quorvane
