/*
 * Checks summarize_errors on hand-built log events. It covers per-module error and warning tallies
 * kept in order of first appearance, the totals, and the EDID-cleared count. It also covers the
 * ranking of error messages by a trimmed 80-character prefix, which keeps at most 30 entries
 * ordered by count, with ties in first-seen order.
 */
#include "findings/error_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "health/make_event.h"

namespace quorvane {
namespace {

using testing::at;
using testing::event_fields;

// Builds an event at one fixed instant, then overwrites level, module and message, so each test
// sets only what the summary reads.
LogEvent line(EventType type, std::string_view level, std::string module, std::string message,
              Details details = {}) {
  EventFields ev = event_fields(type, at("2024-05-01T10:00:00.000"), std::move(details));
  ev.level = level_of(level);
  ev.module = std::move(module);
  ev.message = std::move(message);
  return LogEvent(ev);
}

TEST(SummarizeErrors, CountsErrorAndWarnEventsPerModuleInOrderOfFirstOccurrence) {
  const std::vector<LogEvent> events = {
      line(EventType::other_warn, "WARN", "NetWrk", "slow"),
      line(EventType::other_error, "ERROR", "Config", "bad value"),
      line(EventType::other_error, "ERROR", "Bcpu", "boom"),
      // One line that yielded two events counts twice.
      line(EventType::board_version, "ERROR", "Config", "BCPU2: Board v1.2.3"),
      line(EventType::config_error, "ERROR", "Config", "BCPU2: Board v1.2.3"),
      line(EventType::other_warn, "WARN", "NetWrk", "slow"),
      line(EventType::edid_cleared, "INFO", "Edid", "EDID cleared on port 1"),
      line(EventType::edid_cleared, "ERROR", "Edid", "EDID cleared on port 2"),
      // Log-collection I2C events count nowhere; unmarked ones do.
      line(EventType::i2c_error, "ERROR", "I2C", "I2C error BCPU1", {{"log_collection", true}}),
      line(EventType::i2c_failure, "WARN", "I2C", "I2C read failed", {{"log_collection", true}}),
      line(EventType::i2c_error, "ERROR", "I2C", "I2C error BCPU1"),
  };
  // Config reaches 3 because the board_version and config_error events from one line both count.
  // The INFO edid_cleared event adds to edid_cleared_count but not to the errors. Both
  // log-collection I2C events are left out, which gives 6 errors and 2 warnings.
  const ErrorSummary s = summarize_errors(events);
  EXPECT_EQ(s.errors_by_module,
            (OrderedMap<std::int64_t>{{"Config", 3}, {"Bcpu", 1}, {"Edid", 1}, {"I2C", 1}}));
  EXPECT_EQ(s.warns_by_module, (OrderedMap<std::int64_t>{{"NetWrk", 2}}));
  EXPECT_EQ(s.total_errors, 6);
  EXPECT_EQ(s.total_warns, 2);
  EXPECT_EQ(s.edid_cleared_count, 2);
  // Ordered by count first, so the two-count board message leads even though "bad value" appeared
  // earlier; the single-count messages follow in first-seen order.
  EXPECT_EQ(s.unique_errors, (OrderedMap<std::int64_t>{{"BCPU2: Board v1.2.3", 2},
                                                       {"bad value", 1},
                                                       {"boom", 1},
                                                       {"EDID cleared on port 2", 1},
                                                       {"I2C error BCPU1", 1}}));
}

TEST(SummarizeErrors, GroupsMessagesByTheirFirst80CharactersTrimmed) {
  // 79 characters, so the next character written after it is the 80th, the last one kept by the
  // cut.
  const std::string head(79, 'x');
  const std::vector<LogEvent> events = {
      // 100 characters: counts under its first 80.
      line(EventType::config_error, "ERROR", "Config", head + "A" + std::string(20, 'b')),
      line(EventType::config_error, "ERROR", "Config", head + "A"),
      // The cut is made before trimming: the blank at position 80 falls away.
      line(EventType::other_error, "ERROR", "M", std::string(79, 'y') + " tail"),
      // Characters, not bytes: the 80th character is a two-byte letter.
      line(EventType::other_error, "ERROR", "M", head + "\xc3\xa9" + "zzz"),
  };
  const ErrorSummary s = summarize_errors(events);
  // The first two messages share the 80-character prefix and count as 2. The cut of 79 y's plus a
  // blank is trimmed to the 79 y's. The two-byte letter is the 80th character, so it stays whole.
  EXPECT_EQ(s.unique_errors,
            (OrderedMap<std::int64_t>{
                {head + "A", 2}, {std::string(79, 'y'), 1}, {head + "\xc3\xa9", 1}}));
}

TEST(SummarizeErrors, KeepsThe30MostFrequentPrefixesWithTiesInFirstOccurrenceOrder) {
  std::vector<LogEvent> events;
  for (int i = 0; i < 40; ++i)
    events.push_back(line(EventType::other_error, "ERROR", "M", "e" + std::to_string(i)));
  // A repeat lifts e35 to 2, so it ranks first. The remaining 29 places go to e0 through e28 in
  // first-seen order.
  events.push_back(line(EventType::other_error, "ERROR", "M", "e35"));
  const ErrorSummary s = summarize_errors(events);
  ASSERT_EQ(s.unique_errors.size(), 30u);
  auto it = s.unique_errors.begin();
  EXPECT_EQ(it->first, "e35");
  EXPECT_EQ(it->second, 2);
  for (int i = 0; i < 29; ++i) {
    ++it;
    EXPECT_EQ(it->first, "e" + std::to_string(i));
    EXPECT_EQ(it->second, 1);
  }
  // Entries cut from the ranking still count: all 41 error events are in the total.
  EXPECT_EQ(s.total_errors, 41);
}

}  // namespace
}  // namespace quorvane
