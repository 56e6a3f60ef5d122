#include "classify/classifier.h"

#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "classify/rules.h"
#include "classify/substring_set.h"
#include "core/text.h"

namespace quorvane {
namespace {

using classifier_rules::Flow;
using classifier_rules::kLevelGuardCount;
using classifier_rules::kModuleGuardCount;
using classifier_rules::LevelGuard;
using classifier_rules::MarkGuard;
using classifier_rules::ModuleGuard;
using classifier_rules::Rule;

// Sets of rows as bit masks: bit i stands for row i.
using RowSet = std::uint64_t;

constexpr RowSet row_bit(std::size_t row) {
  return RowSet{1} << row;
}

// What the walk needs besides the rows, worked out once from them: one scan finds every scanned
// key of a message (its bit is its row's), and per module and per level the rows that may apply.
struct Walk {
  explicit Walk(std::span<const Rule> rows) : rules(rows), keys(scanned_keys(rows)) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Rule& r = rows[i];
      if (r.window.empty()) unscanned |= row_bit(i);
      for (std::size_t m = 0; m < kModuleGuardCount; ++m)
        if (r.module == ModuleGuard::any || r.module == static_cast<ModuleGuard>(m))
          module_rows[m] |= row_bit(i);
      for (std::size_t l = 0; l < kLevelGuardCount; ++l)
        if (r.level == LevelGuard::any || r.level == static_cast<LevelGuard>(l))
          level_rows[l] |= row_bit(i);
      if (r.mark == MarkGuard::version) version_rows |= row_bit(i);
    }
  }

  static std::vector<SubstringSet::Key> scanned_keys(std::span<const Rule> rows) {
    std::vector<SubstringSet::Key> keys;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].window.empty())
        keys.push_back({rows[i].key, rows[i].window, static_cast<unsigned>(i)});
    return keys;
  }

  std::span<const Rule> rules;
  SubstringSet keys;
  RowSet unscanned = 0;  // rows whose key, if any, is searched for only when their turn comes
  std::array<RowSet, kModuleGuardCount> module_rows{};
  std::array<RowSet, kLevelGuardCount> level_rows{};
  RowSet version_rows = 0;  // rows that need the version mark
};

// Built on first use; the initialisation of a function-local static is thread-safe.
const Walk& walk() {
  static const Walk w(classifier_rules::rules());
  return w;
}

// Whether s holds the byte c. Module names are short, so they are read as one or two words of
// four or eight bytes (overlapping where the length is not a multiple), never past their end;
// a zero byte of the word xor c repeated is flagged in the high bit of its byte.
bool holds_byte(std::string_view s, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  auto flagged = [pattern](std::uint64_t w) {
    const std::uint64_t x = w ^ pattern;
    return ((x - kOnes) & ~x & (kOnes * 0x80)) != 0;
  };
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    std::uint64_t w;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, p + i, 8);
      if (flagged(w)) return true;
    }
    std::memcpy(&w, p + n - 8, 8);
    return flagged(w);
  }
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return flagged(head | std::uint64_t{tail} << 32);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] == c) return true;
  return false;
}

ModuleGuard module_class(std::string_view module) {
  if (module == "IcsDev") return ModuleGuard::ics_dev;
  if (module == "NetWrk") return ModuleGuard::net_wrk;
  if (module == "Config") return ModuleGuard::config;
  // "i2c" in any letter case; most modules have no "2" at all.
  if (!holds_byte(module, '2')) return ModuleGuard::any;
  for (std::size_t i = 1; i + 1 < module.size(); ++i)
    if (module[i] == '2' && (module[i - 1] | 0x20) == 'i' && (module[i + 1] | 0x20) == 'c')
      return ModuleGuard::i2c;
  return ModuleGuard::any;
}

LevelGuard level_class(std::string_view level) {
  if (level == "ERROR") return LevelGuard::error;
  if (level == "WARN") return LevelGuard::warn;
  return LevelGuard::any;
}

// The walk over the rows that may apply, for the few lines that have any; kept out of line so
// that the common line, dismissed above, does not pay for the events' construction.
[[gnu::noinline]] std::size_t emit_events(std::vector<LogEvent>& out, EventArena& arena,
                                          const Walk& w, RowSet candidates, std::string_view m,
                                          Timestamp ts, std::string_view level,
                                          std::string_view module, std::string_view message,
                                          std::string_view filename, std::int64_t line_num) {
  std::size_t emitted = 0;
  for (; candidates != 0; candidates &= candidates - 1) {
    const Rule& r = w.rules[static_cast<std::size_t>(std::countr_zero(candidates))];
    if (r.window.empty() && !r.key.empty() && m.find(r.key) == std::string_view::npos) continue;
    if (r.test && !r.test(m)) continue;
    if (r.flow == Flow::fallback && emitted > 0) continue;
    std::array<DetailEntry, std::tuple_size_v<decltype(r.details)>> details;
    const std::size_t count = r.detail_count();
    for (std::size_t d = 0; d < count; ++d) details[d] = {r.details[d].key, r.details[d].value(m)};
    out.push_back(arena.make(ts, level_of(level), module, message, r.type,
                             std::span(details.data(), count), filename, line_num));
    ++emitted;
    if (r.flow != Flow::go_on) return emitted;
  }
  return emitted;
}

}  // namespace

std::size_t classify_event_into(std::vector<LogEvent>& out, EventArena& arena, Timestamp ts,
                                std::string_view level, std::string_view module,
                                std::string_view message, std::string_view filename,
                                std::int64_t line_num) {
  const Walk& w = walk();
  // The message trimmed; the reader's messages come trimmed already, so the loops end at once.
  std::size_t begin = 0, end = message.size();
  while (end > 0 && is_space(message[end - 1])) --end;
  while (begin < end && is_space(message[begin])) ++begin;
  const std::string_view m = message.substr(begin, end - begin);
  // The rows that may apply: those whose key the scan found or that have no scanned key, less
  // those whose guard the line fails. Most lines are left with none.
  RowSet candidates = (w.keys.scan(m) | w.unscanned) &
                      w.module_rows[static_cast<std::size_t>(module_class(module))] &
                      w.level_rows[static_cast<std::size_t>(level_class(level))];
  if ((candidates & w.version_rows) && !classifier_rules::has_version_mark(m))
    candidates &= ~w.version_rows;
  if (candidates == 0) return 0;
  return emit_events(out, arena, w, candidates, m, ts, level, module, message, filename, line_num);
}

std::vector<LogEvent> classify_event(Timestamp ts, std::string_view level, std::string_view module,
                                     std::string_view message, std::string_view filename,
                                     std::int64_t line_num) {
  std::vector<LogEvent> events;
  EventArena arena;
  classify_event_into(events, arena, ts, level, module, message, filename, line_num);
  return events;
}

}  // namespace quorvane
