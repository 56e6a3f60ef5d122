/*
 * Unit tests for detect_i2c_cascades, which groups i2c_error events into windows anchored at their
 * first event and reports a window as a cascade once three distinct board names appear. Helpers
 * build errors at offsets from a base time, numbering lines from 1 in each file. The tests cover
 * window bounds, including time going backwards, and the fields a cascade records. They also check
 * the log-collection flag taken from FileMetaMap last_ts, and the reboot link taken from reboot
 * events that follow within 10 s.
 */
#include "health/i2c_cascades.h"

#include <gtest/gtest.h>

#include "health/make_event.h"

namespace quorvane {
namespace {

using testing::after;
using testing::at;
using testing::make_event;

const Timestamp kT = at("2024-05-01T10:00:00.000");

struct Err {
  double offset;     // seconds after kT
  const char* bcpu;  // nullptr: the message named no BCPU
};

std::vector<LogEvent> errors(const std::vector<Err>& errs, const char* file = "a.log") {
  std::vector<LogEvent> events;
  // Line numbers restart at 1 on each call, so sources from separate calls differ only by file
  // name.
  std::int64_t line = 1;
  for (const auto& e : errs) {
    Details d;
    if (e.bcpu) d.set("bcpu", std::string(e.bcpu));
    events.push_back(make_event(EventType::i2c_error, after(kT, e.offset), d, file, line++));
  }
  return events;
}

TEST(DetectI2CCascades, WindowsOfFiveSecondsAnchoredAtTheirFirstEvent) {
  using Boards = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::vector<Err> errs;
    Boards cascades;  // bcpus of each cascade found
  };
  // The window spans 5 s either way of its first event, 5.0 s included. In "no sliding", 8 is 8 s
  // from the anchor at 0, so it opens its own window holding only board 3. The 4 at offset 4 never
  // becomes an anchor. An error with no BCPU counts as board "?", and board names sort as text, so
  // "10" comes before "2".
  const Case cases[] = {
      {"third board at exactly 5.0 s", {{0, "1"}, {0, "2"}, {5.0, "3"}}, {{"1", "2", "3"}}},
      {"third board at 5.001 s", {{0, "1"}, {0, "2"}, {5.001, "3"}}, {}},
      {"no sliding", {{0, "1"}, {4, "2"}, {8, "3"}}, {}},
      {"two boards only", {{0, "1"}, {0.1, "2"}, {0.2, "1"}, {0.3, "2"}, {0.4, "2"}}, {}},
      {"unnumbered board", {{0, "2"}, {1, nullptr}, {2, "1"}}, {{"1", "2", "?"}}},
      {"sorted as texts", {{0, "3"}, {1, "10"}, {2, "2"}}, {{"10", "2", "3"}}},
      {"two windows",
       {{0, "1"}, {1, "2"}, {2, "3"}, {10, "4"}, {11, "5"}, {12, "6"}, {20, "7"}},
       {{"1", "2", "3"}, {"4", "5", "6"}}},
      {"a small step back stays", {{0, "1"}, {-1, "2"}, {3, "3"}}, {{"1", "2", "3"}}},
      {"5.0 s back stays", {{0, "1"}, {-5.0, "2"}, {1, "3"}}, {{"1", "2", "3"}}},
      {"more than 5 s back starts anew", {{0, "1"}, {0, "2"}, {-5.001, "3"}}, {}},
  };
  for (const auto& c : cases) {
    Boards found;
    // An empty FileMetaMap gives no file ends, so log collection cannot be set here.
    for (const auto& cascade : detect_i2c_cascades(errors(c.errs), {}))
      found.push_back(cascade.bcpus);
    EXPECT_EQ(found, c.cascades) << c.name;
  }
}

TEST(DetectI2CCascades, CascadeRecordsItsWindow) {
  auto events = errors({{0.5, "2"}, {1, "1"}, {1.5, "2"}}, "a.log");
  for (auto& ev : errors({{2, "3"}}, "b.log")) events.push_back(ev);
  // Neither failures nor errors marked as log collection take part.
  events.push_back(make_event(EventType::i2c_failure, kT, {{"bcpu", "8"}}));
  events.push_back(make_event(EventType::i2c_error, kT, {{"bcpu", "9"}, {"log_collection", true}}));

  const auto cascades = detect_i2c_cascades(events, {});
  ASSERT_EQ(cascades.size(), 1u);
  I2CCascade expected;
  // The cascade takes the time of its first error, 0.5 s. The excluded events at kT do not move
  // it.
  expected.timestamp = after(kT, 0.5);
  expected.bcpus = {"1", "2", "3"};
  expected.count = 4;
  expected.real_time = true;
  expected.sources = {{"a.log", 1}, {"a.log", 2}, {"a.log", 3}, {"b.log", 1}};
  // bcpus and filenames are sorted without repeats, while count and sources cover all four errors.
  expected.filenames = {"a.log", "b.log"};
  EXPECT_EQ(cascades[0], expected);
}

TEST(DetectI2CCascades, MarkedErrorsCannotFormACascade) {
  auto events = errors({{0, "1"}, {1, "2"}});
  events.push_back(
      make_event(EventType::i2c_error, after(kT, 2), {{"bcpu", "3"}, {"log_collection", true}}));
  // The marked error does not count toward the three boards.
  EXPECT_TRUE(detect_i2c_cascades(events, {}).empty());
}

// A switcher's unsynchronised-clock files come first, its real-time files after them, so the
// event list jumps back by decades. The real-time errors must not join the pre-sync window.
TEST(DetectI2CCascades, ClockEraJumpStartsANewWindow) {
  std::vector<LogEvent> events;
  const Timestamp presync = at("2070-01-01T00:00:00.000");
  std::int64_t line = 1;
  for (const char* b : {"1", "2", "3"})
    events.push_back(make_event(EventType::i2c_error, presync, {{"bcpu", b}}, "2070.log", line++));
  for (const auto& ev : errors({{0, "4"}, {1, "5"}, {60, "6"}, {61, "7"}, {62, "8"}}, "2024.log"))
    events.push_back(ev);

  const auto cascades = detect_i2c_cascades(events, {});
  ASSERT_EQ(cascades.size(), 2u);
  EXPECT_EQ(cascades[0].bcpus, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(cascades[0].timestamp, presync);
  EXPECT_FALSE(cascades[0].real_time);
  // The errors for boards 4 and 5 open a window that holds only two boards. Boards 6, 7 and 8, at
  // 60 to 62 s, form the second cascade.
  EXPECT_EQ(cascades[1].bcpus, (std::vector<std::string>{"6", "7", "8"}));
  EXPECT_TRUE(cascades[1].real_time);
}

TEST(DetectI2CCascades, LogCollectionWhenStartingAtMost30SecondsBeforeAFileEnd) {
  struct Case {
    std::optional<double> last_line;  // seconds after kT of the last line of b.log
    bool log_collection;
  };
  // The cascade starts at kT. b.log must end between that start and 30 s later, both ends
  // included. So 0, 20 and 30 mark it, while 31, -1 (the file ended before the start) and no
  // last_ts do not.
  const Case cases[] = {
      {20.0, true}, {30.0, true}, {31.0, false}, {0.0, true}, {-1.0, false}, {std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto events = errors({{0, "1"}, {1, "2"}}, "a.log");
    for (auto& ev : errors({{2, "3"}}, "b.log")) events.push_back(ev);
    FileMetaMap fm;
    // a.log ends long after; only b.log can mark the cascade.
    fm["a.log"].last_ts = after(kT, 3600);
    if (c.last_line) fm["b.log"].last_ts = after(kT, *c.last_line);
    const auto cascades = detect_i2c_cascades(events, fm);
    ASSERT_EQ(cascades.size(), 1u);
    EXPECT_EQ(cascades[0].log_collection, c.log_collection)
        << (c.last_line ? *c.last_line : -999.0);
  }
}

TEST(DetectI2CCascades, RebootRelatedWhenARebootFollowsWithinTenSeconds) {
  struct Case {
    const char* name;
    std::vector<LogEvent> reboots;
    std::optional<std::string> detail;  // absent: not reboot related
  };
  // A reboot counts if it lands between the cascade start and 10 s later, both ends included.
  // Arming takes its text from the event's detail; execution and waiting report "System reboot".
  const Case cases[] = {
      {"armed after 3 s",
       {make_event(EventType::reboot_armed, after(kT, 3), {{"detail", "Arming reboot now"}})},
       "Arming reboot now"},
      {"executed after 3 s",
       {make_event(EventType::reboot_executed, after(kT, 3))},
       "System reboot"},
      {"waiting at exactly 10 s",
       {make_event(EventType::reboot_waiting, after(kT, 10))},
       "System reboot"},
      {"after 10.001 s", {make_event(EventType::reboot_executed, after(kT, 10.001))}, std::nullopt},
      {"before the start",
       {make_event(EventType::reboot_armed, after(kT, -1), {{"detail", "x"}})},
       std::nullopt},
      // Same time: arming ranks before execution, whatever the list order.
      {"armed wins a tie",
       {make_event(EventType::reboot_executed, after(kT, 4)),
        make_event(EventType::reboot_armed, after(kT, 4), {{"detail", "Arming reboot tie"}})},
       "Arming reboot tie"},
      // The earliest in time, not the first in the list.
      {"earliest reboot",
       {make_event(EventType::reboot_armed, after(kT, 8), {{"detail", "late"}}),
        make_event(EventType::reboot_armed, after(kT, 2), {{"detail", "early"}})},
       "early"},
  };
  for (const auto& c : cases) {
    auto events = errors({{0, "1"}, {1, "2"}, {2, "3"}});
    // The reboot events are appended after the errors, so list order does not decide which reboot
    // is picked.
    events.insert(events.end(), c.reboots.begin(), c.reboots.end());
    const auto cascades = detect_i2c_cascades(events, {});
    ASSERT_EQ(cascades.size(), 1u) << c.name;
    EXPECT_EQ(cascades[0].reboot_related, c.detail.has_value()) << c.name;
    EXPECT_EQ(cascades[0].reboot_detail, c.detail) << c.name;
  }
}

}  // namespace
}  // namespace quorvane
