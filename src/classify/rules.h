// The classifier's rules, one row each, in the order they are tried.
//
// A row says which message text the rule needs (its key), which lines it looks at at all (its
// guard on the module and the level), what else the message must hold (its extra test), the
// event it emits, where each detail value comes from, and a few log lines it is written for.
// The guard may also ask for a cheap mark in the message (the board version's).
// classify_event_into walks the rows; the first row that applies emits its event and ends the
// line, except a row that goes on (the board version) and a fallback row, which applies only
// while the line has no event yet. Every test is made on the message with white space trimmed
// from both ends; "contains" is a plain, case-sensitive substring test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/log_event.h"
#include "core/text.h"

namespace quorvane::classifier_rules {

// The modules a rule can be limited to.
enum class ModuleGuard : std::uint8_t {
  any,
  ics_dev,  // exactly "IcsDev"
  net_wrk,  // exactly "NetWrk"
  i2c,      // "i2c" in any letter case
  config,   // exactly "Config"
};
inline constexpr std::size_t kModuleGuardCount = 5;

// The levels a rule can be limited to.
enum class LevelGuard : std::uint8_t { any, error, warn };
inline constexpr std::size_t kLevelGuardCount = 3;

// A cheap test of the message that a rule can be limited to, made once per line and only when
// a row that may still apply asks for it.
enum class MarkGuard : std::uint8_t {
  any,
  version,  // white space, a lower-case "v" and a digit, as every board version has
};

// Whether the message has white space, "v" and a digit in a row.
inline bool has_version_mark(std::string_view m) {
  for (std::size_t at = m.find('v', 1); at != std::string_view::npos; at = m.find('v', at + 1))
    if (at + 1 < m.size() && is_digit(m[at + 1]) && is_space(m[at - 1])) return true;
  return false;
}

// What happens once a row applies.
enum class Flow : std::uint8_t {
  stop,      // emit and end the line
  go_on,     // emit and try the later rows
  fallback,  // emit only when the line has no event yet, then end it
};

// A further condition on the trimmed message, or where a detail value comes from.
using Test = bool (*)(std::string_view message);
using Extract = DetailValue (*)(std::string_view message);

struct DetailRule {
  Detail key{};
  Extract value = nullptr;
};

// A log line the rule is written for: classifying it yields the row's event.
struct Sample {
  std::string_view level;
  std::string_view module;
  std::string_view message;
};

struct Rule {
  EventType type;
  // Text the message must contain; empty when the guard and the test decide alone.
  std::string_view key{};
  // The part of the key (six bytes) that the one-pass scan of every message probes; pick bytes
  // seldom met in ordinary messages. Empty for a key that is searched for only once the row's
  // module guard holds, which keeps the scan of the common line short.
  std::string_view window{};
  ModuleGuard module = ModuleGuard::any;
  LevelGuard level = LevelGuard::any;
  MarkGuard mark = MarkGuard::any;
  Test test = nullptr;
  std::array<DetailRule, 3> details{};  // in the order the event carries them; unused at the end
  Flow flow = Flow::stop;
  std::array<Sample, 3> samples{};  // at least one; unused at the end

  std::size_t detail_count() const {
    std::size_t n = 0;
    while (n < details.size() && details[n].value) ++n;
    return n;
  }
};

// Every rule, in the order tried; at most 64, so that a row's index is a bit of a 64-bit mask.
std::span<const Rule> rules();

}  // namespace quorvane::classifier_rules
