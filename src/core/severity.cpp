/*
 * Maps each Severity to its upper- and lower-case spelling through one table indexed by the enum's
 * value, parses either spelling back by scanning kAllSeverities, and keeps per-severity tallies in
 * SeverityCounts.
 */
#include "core/severity.h"

namespace quorvane {
namespace {

struct SeverityNames {
  std::string_view upper;
  std::string_view lower;
};

// Indexed by the severity's rank.
constexpr SeverityNames kNames[kSeverityCount] = {
    {"CRITICAL", "critical"}, {"HIGH", "high"}, {"MODERATE", "moderate"},
    {"LOW", "low"},           {"INFO", "info"},
};

// Relies on the enum's values running 0 to 4 in table order, so critical gives 0 and info gives 4.
constexpr std::size_t index_of(Severity s) {
  return static_cast<std::size_t>(s);
}

}  // namespace

std::string_view severity_name(Severity s) {
  return kNames[index_of(s)].upper;
}
std::string_view severity_label(Severity s) {
  return kNames[index_of(s)].lower;
}

// A linear scan with exact, case-sensitive comparison: "HIGH" gives high, while "High" or "high"
// gives nullopt.
std::optional<Severity> severity_from_name(std::string_view name) {
  for (Severity s : kAllSeverities)
    if (severity_name(s) == name) return s;
  return std::nullopt;
}

std::optional<Severity> severity_from_label(std::string_view label) {
  for (Severity s : kAllSeverities)
    if (severity_label(s) == label) return s;
  return std::nullopt;
}

void SeverityCounts::add(Severity s) {
  switch (s) {
    case Severity::critical:
      ++critical;
      break;
    case Severity::high:
      ++high;
      break;
    case Severity::moderate:
      ++moderate;
      break;
    case Severity::low:
      ++low;
      break;
    case Severity::info:
      ++info;
      break;
  }
}

std::int64_t SeverityCounts::of(Severity s) const {
  switch (s) {
    case Severity::critical:
      return critical;
    case Severity::high:
      return high;
    case Severity::moderate:
      return moderate;
    case Severity::low:
      return low;
    case Severity::info:
      return info;
  }
  // Reached only if s holds a value outside the enumerators, since each enumerator returns above.
  return 0;
}

}  // namespace quorvane
