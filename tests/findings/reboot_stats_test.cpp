/*
 * Tests the reboot statistics. _compute_reboot_stats takes reboot times and an optional window
 * start and end, and returns a count, the mean and median gaps between reboots in time order, and
 * an MTBF equal to window length in days over the count. session_reboot_stats counts sessions that
 * ended in "Unexpected reboot" and have a last real time, using that last real time as the reboot
 * time. It spans the window from the earliest first real time to the latest last real time over
 * all sessions. All times are fractional days after one fixed instant.
 */
#include "findings/reboot_stats.h"

#include <gtest/gtest.h>

#include <vector>

#include "health/make_event.h"

namespace quorvane {
namespace {

using testing::after;
using testing::at;

// Day 0 of every test; day() counts from here.
const Timestamp kDay0 = at("2024-03-01T00:00:00.000");

// Converts fractional days at 86400 seconds each, so day(0.5) is noon of day 0 and day(12) is
// twelve days later.
Timestamp day(double d) {
  return after(kDay0, d * 86400.0);
}

std::vector<Timestamp> days(std::initializer_list<double> ds) {
  std::vector<Timestamp> out;
  for (double d : ds) out.push_back(day(d));
  return out;
}

TEST(ComputeRebootStats, NoRebootsGiveOnlyTheCount) {
  // An empty list yields the default stats, zero count and all three optionals empty, even with a
  // valid 30-day window.
  EXPECT_EQ(_compute_reboot_stats({}, day(0), day(30)), RebootStats{});
}

TEST(ComputeRebootStats, OneRebootHasAnMtbfButNoIntervals) {
  const RebootStats s = _compute_reboot_stats(days({12}), day(0), day(30));
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.mean_days, std::nullopt);
  EXPECT_EQ(s.median_days, std::nullopt);
  // With one reboot there is no gap to average, yet MTBF still divides the window by the count: 30
  // days / 1 = 30.
  EXPECT_DOUBLE_EQ(s.mtbf_days.value(), 30.0);
}

TEST(ComputeRebootStats, IntervalsMeanMedianAndMtbf) {
  struct Case {
    std::vector<Timestamp> reboots;
    double mean;
    double median;
    double mtbf;  // over a 20-day window
  };
  // First row: sorted 0, 1, 3, 10 gives gaps 1, 2, 7, mean 10/3, median 2 (the middle of three),
  // MTBF 20/4 = 5. With an even number of gaps the median averages the middle two: gaps 1, 1, 2, 6
  // give (1 + 2) / 2 = 1.5.
  const Case cases[] = {
      {days({0, 1, 3, 10}), 10.0 / 3.0, 2.0, 5.0},
      {days({10, 3, 0, 1}), 10.0 / 3.0, 2.0, 5.0},  // order does not matter
      {days({0, 1, 3, 4, 10}), 2.5, 1.5, 4.0},      // intervals 1, 2, 1, 6
      {days({5, 5}), 0.0, 0.0, 10.0},               // the same instant twice
      {days({0, 0.5}), 0.5, 0.5, 10.0},             // fractions of a day count
  };
  for (const auto& c : cases) {
    const RebootStats s = _compute_reboot_stats(c.reboots, day(0), day(20));
    EXPECT_EQ(s.count, static_cast<std::int64_t>(c.reboots.size()));
    EXPECT_DOUBLE_EQ(s.mean_days.value(), c.mean);
    EXPECT_DOUBLE_EQ(s.median_days.value(), c.median);
    EXPECT_DOUBLE_EQ(s.mtbf_days.value(), c.mtbf);
  }
}

TEST(ComputeRebootStats, MtbfNeedsAWindowOfPositiveLength) {
  // A zero-length, reversed or half-open window leaves MTBF empty, but the gap statistics are
  // still computed.
  EXPECT_EQ(_compute_reboot_stats(days({1, 2}), day(5), day(5)).mtbf_days, std::nullopt);
  EXPECT_EQ(_compute_reboot_stats(days({1, 2}), day(6), day(5)).mtbf_days, std::nullopt);
  EXPECT_EQ(_compute_reboot_stats(days({1, 2}), std::nullopt, day(5)).mtbf_days, std::nullopt);
  EXPECT_EQ(_compute_reboot_stats(days({1, 2}), day(0), std::nullopt).mtbf_days, std::nullopt);
  EXPECT_TRUE(_compute_reboot_stats(days({1, 2}), day(0), day(5)).mean_days.has_value());
}

TEST(SessionRebootStats, CountsUnexpectedRebootsOverTheSpanOfAllSessions) {
  auto session = [](const char* end, std::optional<double> first, std::optional<double> last) {
    Session s;
    s.end_reason = end;
    if (first) s.first_real_timestamp = day(*first);
    if (last) s.last_real_timestamp = day(*last);
    return s;
  };
  const std::vector<Session> sessions = {
      session("Unexpected reboot", 2, 4),
      session("AC power cycle", 4, 6),                // power cycles do not count
      session("Unexpected reboot", 6, std::nullopt),  // no last real time: not counted
      session("Unexpected reboot", 1, 9),             // the earliest first time opens the window
      session("active / end of logs", 9, 22),
  };
  // The counted reboots fall at days 4 and 9, one gap of 5 days; the window runs from day 1 to day
  // 22, so 21 days over 2 reboots.
  const RebootStats s = session_reboot_stats(sessions);
  EXPECT_EQ(s.count, 2);
  EXPECT_DOUBLE_EQ(s.mean_days.value(), 5.0);
  EXPECT_DOUBLE_EQ(s.mtbf_days.value(), 21.0 / 2.0);
}

}  // namespace
}  // namespace quorvane
