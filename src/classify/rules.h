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
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/log_event.h"
#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether the message has white space, "v" and a digit in a row. Every line is asked, and most
// messages hold few "v" bytes or none, so where SSE2 is there (every x86-64 processor) they are
// looked for sixteen bytes at a time, the last sixteen overlapping the ones before.
inline bool has_version_mark(std::string_view m) {
  const char* const s = m.data();
  const std::size_t n = m.size();
  auto mark_at = [s, n](std::size_t at) {
    return at + 1 < n && is_digit(s[at + 1]) && is_space(s[at - 1]);
  };
#if defined(__SSE2__)
  if (n > 16) {
    const __m128i v = _mm_set1_epi8('v');
    auto block = [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
      for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, v)));
           hits != 0; hits &= hits - 1)
        if (mark_at(at + static_cast<std::size_t>(std::countr_zero(hits)))) return true;
      return false;
    };
    // From the second byte: a mark's "v" has white space before it.
    std::size_t at = 1;
    for (; at + 16 <= n; at += 16)
      if (block(at)) return true;
    return at < n && block(n - 16);
  }
#endif
  for (std::size_t at = m.find('v', 1); at != std::string_view::npos; at = m.find('v', at + 1))
    if (mark_at(at)) return true;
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
