/*
 * Checks filter_log_collection_i2c, which marks I2C events falling in windows built from telnet
 * opens and closes by adding a log_collection detail, and returns how many it marked. at() builds
 * an event at an offset in seconds from kBase, and marked() reads back the offsets of the flagged
 * ones. The table's cases show the windows: from an open to its latest close with both ends
 * included, 60 s after an open with no close, and the 120 s before a close with no open, whatever
 * the list order.
 */
#include "classify/log_collection_filter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace quorvane {
namespace {

using T = EventType;

const Timestamp kBase = *parse_timestamp("2026-01-15T08:00:00.000");

// The offset becomes whole microseconds, so 100.001 s falls 1 ms after 100 s and a negative offset
// lies before kBase. I2C errors get a "bcpu" detail so the flag can be seen added beside it.
LogEvent at(T type, double seconds) {
  EventFields ev;
  ev.timestamp = kBase + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
  ev.event_type = type;
  if (type == T::i2c_error) ev.details.set("bcpu", std::string("3"));
  return LogEvent(ev);
}

// The offsets (seconds after kBase) of the I2C events the filter marked.
std::vector<double> marked(const std::vector<LogEvent>& events) {
  std::vector<double> out;
  // Offsets are listed in vector order, which each case's expected list follows.
  for (const LogEvent& ev : events)
    if (ev.log_collection()) out.push_back(seconds_between(ev.timestamp, kBase));
  return out;
}

struct Case {
  const char* name;
  std::vector<LogEvent> events;
  std::vector<double> expected;  // offsets of the marked events, in list order
};

TEST(FilterLogCollectionI2c, Windows) {
  const std::vector<Case> cases = {
      {"no telnet events", {at(T::i2c_error, 0), at(T::i2c_failure, 1)}, {}},
      {"open then close 30 s later: both ends included",
       {at(T::i2c_error, -1), at(T::telnet_opened, 0), at(T::i2c_error, 0), at(T::i2c_failure, 15),
        at(T::i2c_error, 30), at(T::telnet_closed, 30), at(T::i2c_error, 31)},
       {0, 15, 30}},
      {"closes at 10 and 100 s: the window ends at the later",
       {at(T::telnet_opened, 0), at(T::telnet_closed, 10), at(T::telnet_closed, 100),
        at(T::i2c_error, 100), at(T::i2c_error, 100.001)},
       {100}},
      {"open without close: 60 s",
       {at(T::telnet_opened, 0), at(T::i2c_error, 60), at(T::i2c_error, 60.5)},
       {60}},
      {"open without close, close at 130 s: the windows merge",
       {at(T::telnet_opened, 0), at(T::telnet_closed, 130), at(T::i2c_error, 5),
        at(T::i2c_error, 30), at(T::i2c_error, 130), at(T::i2c_error, 131)},
       {5, 30, 130}},
      {"close without open: the 120 s before it",
       {at(T::i2c_error, -1), at(T::i2c_error, 0), at(T::telnet_closed, 120), at(T::i2c_error, 120),
        at(T::i2c_error, 121)},
       {0, 120}},
      {"close with an open inside its 120 s adds no window of its own",
       {at(T::i2c_error, 40), at(T::telnet_opened, 70), at(T::telnet_closed, 120),
        at(T::i2c_error, 69)},
       {}},
      {"a close before the open does not end it",
       {at(T::telnet_closed, -10), at(T::telnet_opened, 0), at(T::i2c_error, -11),
        at(T::i2c_error, -5), at(T::i2c_error, 60), at(T::i2c_error, 61)},
       {-11, 60}},
      {"list order is not time order",
       {at(T::i2c_error, 250), at(T::telnet_closed, 260), at(T::telnet_opened, 200),
        at(T::i2c_error, 199)},
       {250}},
      {"other types are never marked",
       {at(T::telnet_opened, 0), at(T::board_fault, 1), at(T::telnet_opened, 2),
        at(T::reboot_armed, 3), at(T::telnet_closed, 4)},
       {}},
  };
  // Each case works on its own copy, since the filter changes events in place, and the count it
  // returns must equal the number of marked events.
  for (const Case& c : cases) {
    std::vector<LogEvent> events = c.events;
    const int count = filter_log_collection_i2c(events);
    EXPECT_EQ(marked(events), c.expected) << c.name;
    EXPECT_EQ(count, static_cast<int>(c.expected.size())) << c.name;
  }
}

TEST(FilterLogCollectionI2c, MarksInPlaceAndCountsEachEventOnce) {
  // Two opens whose windows overlap around the same I2C event.
  std::vector<LogEvent> events = {at(T::telnet_opened, 0), at(T::telnet_opened, 20),
                                  at(T::i2c_error, 30), at(T::telnet_closed, 40)};
  // The I2C event at 30 s lies in the windows of both opens but is marked and counted once.
  EXPECT_EQ(filter_log_collection_i2c(events), 1);
  ASSERT_EQ(events.size(), 4u);
  const Details expected{{"bcpu", std::string("3")}, {"log_collection", true}};
  // The flag is stored as a boolean detail after the existing "bcpu", and no event is added or
  // removed.
  EXPECT_EQ(events[2].details(), expected);
  // The telnet events around it get no detail.
  EXPECT_TRUE(events[0].details().empty());
}

}  // namespace
}  // namespace quorvane
