#include "intake/log_line.h"

#include "core/text.h"

namespace quorvane {

std::optional<LogLine> parse_line(std::string_view raw) {
  // Most lines that are not log lines fail on the first byte after the leading blanks.
  const std::string_view line = trim(raw);
  constexpr std::size_t kTimeLen = 23;
  if (line.size() < kTimeLen + 2 || !is_digit(line[0])) return std::nullopt;
  const std::optional<Timestamp> ts = parse_timestamp(line.substr(0, kTimeLen));
  if (!ts) return std::nullopt;

  const std::size_t n = line.size();
  std::size_t p = kTimeLen;
  if (!is_space(line[p])) return std::nullopt;
  while (p < n && is_space(line[p])) ++p;

  std::string_view level;
  const std::string_view rest = line.substr(p);
  if (rest.starts_with("INFO")) {
    level = "INFO";
  } else if (rest.starts_with("WARN")) {
    level = "WARN";
  } else if (rest.starts_with("ERROR")) {
    level = "ERROR";
  } else {
    return std::nullopt;
  }
  p += level.size();
  if (p >= n || !is_space(line[p])) return std::nullopt;
  while (p < n && is_space(line[p])) ++p;
  if (p >= n) return std::nullopt;

  // The word: a run of non-blank characters. The module is the whole word when a colon follows
  // it (after optional blanks); otherwise the part of the word before its last colon.
  const std::size_t word_begin = p;
  while (p < n && !is_space(line[p])) ++p;
  const std::size_t word_end = p;
  std::size_t q = word_end;
  while (q < n && is_space(line[q])) ++q;

  std::string_view module;
  std::size_t message_begin;
  if (q < n && line[q] == ':') {
    module = line.substr(word_begin, word_end - word_begin);
    message_begin = q + 1;
  } else {
    std::size_t colon = word_end;
    while (colon > word_begin + 1 && line[colon - 1] != ':') --colon;
    if (colon <= word_begin + 1) return std::nullopt;
    --colon;  // index of the last colon, which is not the word's first character
    module = line.substr(word_begin, colon - word_begin);
    message_begin = colon + 1;
  }
  while (message_begin < n && is_space(line[message_begin])) ++message_begin;
  return LogLine{*ts, level, module, line.substr(message_begin)};
}

}  // namespace quorvane
