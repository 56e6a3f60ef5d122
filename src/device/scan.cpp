/*
 * Converts a run of digits in a given base to a 64-bit integer, giving nothing for empty,
 * overflowing or partly parsed text.
 */
#include "device/scan.h"

#include <charconv>

namespace quorvane::device {

std::optional<std::int64_t> to_int(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars reports overflow through ec; the end check rejects leftovers, so "12a" in base 10
  // stops after "12" and fails.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace quorvane::device
