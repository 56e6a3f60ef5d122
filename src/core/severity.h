// Severities of findings and timeline entries, most urgent first, with their two spellings:
// upper case for findings ("CRITICAL") and lower case for the timeline ("critical").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

enum class Severity : std::uint8_t { critical, high, moderate, low, info };

inline constexpr std::size_t kSeverityCount = 5;

// Every severity, most urgent first.
inline constexpr std::array<Severity, kSeverityCount> kAllSeverities = {
    Severity::critical, Severity::high, Severity::moderate, Severity::low, Severity::info};

// 0 for critical up to 4 for info.
constexpr int severity_rank(Severity s) {
  return static_cast<int>(s);
}

// "CRITICAL", "HIGH", "MODERATE", "LOW", "INFO": the findings' spelling.
std::string_view severity_name(Severity s);
// "critical", "high", "moderate", "low", "info": the timeline's spelling.
std::string_view severity_label(Severity s);

// The severity that a findings' spelling names; absent for any other text (case matters).
std::optional<Severity> severity_from_name(std::string_view name);
// The severity that a timeline spelling names; absent for any other text.
std::optional<Severity> severity_from_label(std::string_view label);

// A count per severity.
struct SeverityCounts {
  std::int64_t critical = 0;
  std::int64_t high = 0;
  std::int64_t moderate = 0;
  std::int64_t low = 0;
  std::int64_t info = 0;

  void add(Severity s);
  std::int64_t of(Severity s) const;
  bool operator==(const SeverityCounts&) const = default;
};

}  // namespace quorvane
