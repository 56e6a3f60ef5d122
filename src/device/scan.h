// Small anchored scanners for the console-capture parsers.
//
// The capture rules are short prefix patterns ("[vm 1] 'Name' 32x32", "Serial: 123"), so they
// are read by hand from a cursor over the line rather than through a pattern engine. Every
// step either consumes what it expects and returns true, or leaves the cursor where it was.
// Character classes are ASCII, like everywhere else in the project.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/text.h"

namespace quorvane::device {

// ASCII case-insensitive prefix test.
inline bool starts_with_icase(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (to_lower(s[i]) != to_lower(prefix[i])) return false;
  return true;
}

// A whole number from a run of digits of the given base; absent when the run is empty or the
// value does not fit in 64 bits (such a line is treated as not matching its rule).
std::optional<std::int64_t> to_int(std::string_view digits, int base = 10);

class Scanner {
 public:
  explicit Scanner(std::string_view text) : rest_(text) {}

  std::string_view rest() const { return rest_; }
  bool at_end() const { return rest_.empty(); }

  bool literal(std::string_view s) {
    if (!rest_.starts_with(s)) return false;
    rest_.remove_prefix(s.size());
    return true;
  }
  bool literal_icase(std::string_view s) {
    if (!starts_with_icase(rest_, s)) return false;
    rest_.remove_prefix(s.size());
    return true;
  }
  // Optional whitespace ("\s*"); returns how much was skipped.
  std::size_t spaces() { return take_while(is_space).size(); }
  // The longest run of characters passing pred; may be empty.
  template <typename Pred>
  std::string_view take_while(Pred pred) {
    std::size_t n = 0;
    while (n < rest_.size() && pred(rest_[n])) ++n;
    const std::string_view run = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return run;
  }
  std::string_view digits() { return take_while(is_digit); }

 private:
  std::string_view rest_;
};

constexpr bool is_digit_or_point(char c) {
  return is_digit(c) || c == '.';
}

}  // namespace quorvane::device
