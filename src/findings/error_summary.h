// The error summary of one log directory: ERROR and WARN events counted per module, and the
// most frequent error messages.
//
// The unit is the event, not the line (a line that yielded two events counts twice). I2C
// events that the log collection provoked are left out.
#pragma once

#include <cstdint>
#include <vector>

#include "core/log_event.h"
#include "core/ordered_map.h"

namespace quorvane {

// At most this many message prefixes are kept in ErrorSummary::unique_errors.
inline constexpr std::size_t kMaxUniqueErrors = 30;
// Error messages are grouped by their first this many characters, trimmed.
inline constexpr std::size_t kErrorPrefixChars = 80;

struct ErrorSummary {
  // Module -> ERROR events, in order of first occurrence.
  OrderedMap<std::int64_t> errors_by_module;
  // Module -> WARN events, in order of first occurrence.
  OrderedMap<std::int64_t> warns_by_module;
  // Message prefix -> ERROR events, highest count first (equal counts in order of first
  // occurrence), at most kMaxUniqueErrors entries.
  OrderedMap<std::int64_t> unique_errors;
  std::int64_t total_errors = 0;
  std::int64_t total_warns = 0;
  // Every edid_cleared event, whatever its level.
  std::int64_t edid_cleared_count = 0;

  bool operator==(const ErrorSummary&) const = default;
};

// `events`: the directory's events in pipeline order, after the log-collection filter.
ErrorSummary summarize_errors(const std::vector<LogEvent>& events);

}  // namespace quorvane
