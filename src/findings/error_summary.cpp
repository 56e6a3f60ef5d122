/*
 * Counts ERROR and WARN events per module in one pass and groups error messages by their trimmed
 * first kErrorPrefixChars characters. It then ranks those groups by count and keeps the top
 * kMaxUniqueErrors.
 */
#include "findings/error_summary.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/text.h"
#include "findings/char_cut.h"

namespace quorvane {

ErrorSummary summarize_errors(const std::vector<LogEvent>& events) {
  ErrorSummary summary;
  OrderedMap<std::int64_t> prefixes;
  for (const auto& ev : events) {
    if (ev.event_type == EventType::edid_cleared) ++summary.edid_cleared_count;
    const bool i2c =
        ev.event_type == EventType::i2c_failure || ev.event_type == EventType::i2c_error;
    // The edid_cleared count above runs before this skip, so a log-collection I2C event still
    // counts there but adds to no total or module count.
    if (i2c && ev.log_collection()) continue;
    if (ev.level() == LogLevel::error) {
      ++summary.errors_by_module[ev.module()];
      ++prefixes[trim(first_chars(ev.message(), kErrorPrefixChars))];
      ++summary.total_errors;
    } else if (ev.level() == LogLevel::warn) {
      ++summary.warns_by_module[ev.module()];
      ++summary.total_warns;
    }
  }

  std::vector<std::pair<std::string, std::int64_t>> ranked(prefixes.begin(), prefixes.end());
  // prefixes keeps first-occurrence order, and the stable sort preserves it for ties, so counts
  // {A:2, B:3, C:2} rank as B, A, C.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (ranked.size() > kMaxUniqueErrors) ranked.resize(kMaxUniqueErrors);
  for (auto& [prefix, count] : ranked) summary.unique_errors.set(prefix, count);
  return summary;
}

}  // namespace quorvane
