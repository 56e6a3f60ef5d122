/*
 * Unit tests for analyze_bcpu_health and analyze_edid, built from synthetic LogEvents made by
 * make_event at offsets from a fixed base time. The BCPU tests check how I2C events fall into
 * bursts and which events make no board record. They also check that every kind of board event is
 * tallied per board, with sources kept. The EDID tests check per-pair clear counts, fetch-failure
 * counts and the rules for flagging a clear storm. In both, an event dated 2070 is counted and its
 * source kept, but its time stays out of the time-based checks.
 */
#include "health/board_health.h"

#include <gtest/gtest.h>

#include "health/make_event.h"

namespace quorvane {
namespace {

using testing::after;
using testing::at;
using testing::make_event;

// Base time for the tests; every offset below is in seconds after it.
const Timestamp kT = at("2024-05-01T10:00:00.000");

TEST(AnalyzeBcpuHealth, I2CBurstsAreAnchoredAtTheirFirstEvent) {
  struct Case {
    std::vector<double> offsets;  // seconds after kT
    std::int64_t bursts;
  };
  // A burst takes in events up to 2 s after its first event, 2 s included. For {0, 1.5, 3.0, 4.5}:
  // 1.5 joins the burst at 0, 3.0 is 3 s past that anchor so it opens a second burst, and 4.5
  // joins it, giving 2.
  const Case cases[] = {
      {{0, 1, 2.5}, 2}, {{0, 2, 3}, 2},          {{0, 2.0}, 1},
      {{0, 2.001}, 2},  {{0, 1.5, 3.0, 4.5}, 2},  // gaps under 2 s, 3.0 past the anchor
      {{3, 0, 2}, 2},                             // sorted before counting
      {{0}, 1},
  };
  for (const auto& c : cases) {
    std::vector<LogEvent> events;
    for (const double off : c.offsets)
      events.push_back(make_event(EventType::i2c_error, after(kT, off), {{"bcpu", "4"}}));
    const auto health = analyze_bcpu_health(events);
    ASSERT_TRUE(health.contains("BCPU4"));
    EXPECT_EQ(health.at("BCPU4").i2c_failure_events, c.bursts)
        << ::testing::PrintToString(c.offsets);
    // Every event is a source, not only the one that opens a burst.
    EXPECT_EQ(health.at("BCPU4").i2c_failure_sources.size(), c.offsets.size());
  }
}

// The 2070 i2c_failure and the two i2c_error events 1 s apart are sorted together: the two real
// times form one burst and the 2070 time another, so 2.
TEST(AnalyzeBcpuHealth, PresyncAndRealI2CTimesAreSortedTogether) {
  const std::vector<LogEvent> events = {
      make_event(EventType::i2c_failure, "2070-01-01T00:00:00.000", {{"bcpu", "1"}}, "p.log", 1),
      make_event(EventType::i2c_error, "2024-05-01T10:00:00.000", {{"bcpu", "1"}}, "r.log", 1),
      make_event(EventType::i2c_error, "2024-05-01T10:00:01.000", {{"bcpu", "1"}}, "r.log", 2),
  };
  const auto health = analyze_bcpu_health(events);
  EXPECT_EQ(health.at("BCPU1").i2c_failure_events, 2);
  // Sources keep list order, so p.log comes first even though its time sorts last.
  EXPECT_EQ(health.at("BCPU1").i2c_failure_sources,
            (std::vector<SourceRef>{{"p.log", 1}, {"r.log", 1}, {"r.log", 2}}));
}

// A "?" BCPU, no BCPU at all, or a log_collection mark leaves an event out, so no record appears
// even for a board fault.
TEST(AnalyzeBcpuHealth, UnnumberedAndLogCollectionI2CEventsCountForNoBoard) {
  const std::vector<LogEvent> events = {
      make_event(EventType::i2c_error, kT, {{"bcpu", "?"}}),
      make_event(EventType::i2c_failure, kT, {}),
      make_event(EventType::i2c_error, kT, {{"bcpu", "5"}, {"log_collection", true}}),
      make_event(EventType::board_fault, kT, {{"bcpu", "?"}, {"reason", "3"}}),
  };
  EXPECT_TRUE(analyze_bcpu_health(events).empty());
}

TEST(AnalyzeBcpuHealth, CountsEveryKindOfBoardEventPerBoard) {
  const std::vector<LogEvent> events = {
      make_event(EventType::board_fault, kT, {{"bcpu", "3"}, {"reason", "5"}}, "a.log", 1),
      make_event(EventType::board_version, kT,
                 {{"board", "BCPU03"}, {"description", "HDMI In"}, {"version", "1.0.0"}}),
      make_event(EventType::board_fault, "2070-01-01T00:00:00.000", {{"bcpu", "3"}}, "a.log", 2),
      make_event(EventType::board_fault, after(kT, 9), {{"bcpu", "3"}, {"reason", "5"}}, "a.log",
                 3),
      make_event(EventType::board_recovery, kT, {{"bcpu", "3"}, {"reason", "5"}}),
      make_event(EventType::board_unavailable, kT, {{"bcpu", "3"}}),
      make_event(EventType::board_unavailable, kT, {{"bcpu", "3"}}),
      make_event(EventType::status_fetch_fail, kT, {{"bcpu", "3"}}),
      make_event(EventType::board_rx_check_fail, kT, {{"bcpu", "3"}, {"status", "0x1f"}}, "b.log",
                 7),
      make_event(EventType::board_version, kT,
                 {{"board", "BCPU3"}, {"description", "HDMI Out"}, {"version", "1.0.0"}}),
      make_event(EventType::board_version, kT,
                 {{"board", "BCPU3"}, {"description", "HDMI Out 4K"}, {"version", "1.1.0.2"}}),
      // Not "BCPU" followed by digits: no record.
      make_event(EventType::board_version, kT,
                 {{"board", "FrontPanel"}, {"description", "Panel"}, {"version", "1.0.0"}}),
      make_event(EventType::board_version, kT,
                 {{"board", "BCPUx"}, {"description", "Odd"}, {"version", "1.0.0"}}),
      make_event(EventType::board_version, kT, {{"description", "No name"}, {"version", "1.0.0"}}),
  };
  const auto health = analyze_bcpu_health(events);

  std::vector<std::string> names;
  for (const auto& [name, h] : health) names.push_back(name);
  // "BCPU03" is not merged into "BCPU3". The expected order follows first appearance in the list;
  // plain text order would put BCPU03 first.
  EXPECT_EQ(names, (std::vector<std::string>{"BCPU3", "BCPU03"}));

  BCPUHealth b3;
  b3.name = "BCPU3";
  b3.board_faults = 3;
  // All three faults count. The 2070 fault has no reason, so it counts under "?".
  b3.fault_reasons = {{"5", 2}, {"?", 1}};
  b3.status_fetch_failures = 1;
  b3.recoveries = 1;
  b3.unavailable_count = 2;
  // Two version reports for BCPU3: the later one in the list sets the type and version.
  b3.board_type = "HDMI Out 4K";
  b3.firmware_version = "1.1.0.2";
  // The 2070 fault time is left out here, though its source stays in fault_sources.
  b3.fault_timestamps = {kT, after(kT, 9)};
  b3.fault_sources = {{"a.log", 1}, {"a.log", 2}, {"a.log", 3}};
  b3.rx_check_failures = 1;
  b3.rx_check_sources = {{"b.log", 7}};
  EXPECT_EQ(health.at("BCPU3"), b3);

  // A board that only reported its version has every counter at zero.
  BCPUHealth b03;
  b03.name = "BCPU03";
  b03.board_type = "HDMI In";
  b03.firmware_version = "1.0.0";
  // Fields that are not set keep their defaults, so this checks that every counter is zero.
  EXPECT_EQ(health.at("BCPU03"), b03);
}

// `n` edid_cleared events on one pair, spaced by the given gaps in turn.
std::vector<LogEvent> edid_series(std::size_t n, std::vector<double> gaps, Timestamp start = kT,
                                  const char* port = "2") {
  std::vector<LogEvent> events;
  Timestamp t = start;
  for (std::size_t i = 0; i < n; ++i) {
    events.push_back(make_event(EventType::edid_cleared, t, {{"bcpu", "7"}, {"port", port}},
                                "e.log", static_cast<std::int64_t>(i + 1)));
    // Gaps are reused in turn through the modulo. The gap computed after the last event is never
    // used.
    t = after(t, gaps[i % gaps.size()]);
  }
  return events;
}

TEST(AnalyzeEdid, StormThresholdsAndMedianPosition) {
  struct Case {
    const char* name;
    std::vector<LogEvent> events;
    std::optional<double> storm_interval;
  };
  // 50 gaps: 25 of 1 s and 25 of 20 s; the median is element 25, the upper middle (20 s).
  std::vector<double> even_split(50, 20.0);
  for (std::size_t i = 0; i < 25; ++i) even_split[i] = 1.0;
  std::vector<double> one_more_short = even_split;
  one_more_short[25] = 1.0;
  // 40 gaps of 1 s and 10 of exactly 60 s: only 40 short gaps.
  std::vector<double> minute_gaps(50, 1.0);
  for (std::size_t i = 40; i < 50; ++i) minute_gaps[i] = 60.0;
  // Traces: 39 gaps are too few and 50 are enough; a median of exactly 10 s gives no storm. Ten 60
  // s gaps give none either, though the median is 1 s. In one_more_short, sorted element 25 is 1
  // s, so a storm is found with avg_interval 1.0.
  const Case cases[] = {
      {"60 events 5 s apart", edid_series(60, {5.0}), 5.0},
      {"40 events: 39 gaps", edid_series(40, {5.0}), std::nullopt},
      {"51 events: 50 gaps", edid_series(51, {9.5}), 9.5},
      {"median exactly 10 s", edid_series(51, {10.0}), std::nullopt},
      {"60 s gaps are not short", edid_series(51, minute_gaps), std::nullopt},
      {"upper middle of even count", edid_series(51, even_split), std::nullopt},
      {"26 short of 50", edid_series(51, one_more_short), 1.0},
  };
  for (const auto& c : cases) {
    const EdidAnalysis result = analyze_edid(c.events);
    ASSERT_EQ(result.counts.size(), 1u) << c.name;
    EXPECT_EQ(result.counts[0],
              (EdidPairCount{"7", "2", static_cast<std::int64_t>(c.events.size())}))
        << c.name;
    // Every case has one bcpu/port pair, so counts always has one entry and storms has none or
    // one.
    if (!c.storm_interval) {
      EXPECT_TRUE(result.storms.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(result.storms.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(result.storms[0].avg_interval, *c.storm_interval) << c.name;
    // A storm counts every clear of the pair, not only those inside short gaps.
    EXPECT_EQ(result.storms[0].count, static_cast<std::int64_t>(c.events.size())) << c.name;
  }
}

TEST(AnalyzeEdid, PresyncClearsCountButTakeNoPartInTheStormTest) {
  const Timestamp presync = at("2070-01-01T00:00:00.000");
  // 45 real events (44 gaps) and 10 pre-sync ones: no storm.
  auto few = edid_series(10, {1.0}, presync);
  for (auto& ev : edid_series(45, {1.0})) few.push_back(ev);
  EXPECT_TRUE(analyze_edid(few).storms.empty());
  EXPECT_EQ(analyze_edid(few).counts[0].count, 55);

  // Port 9 clears first, but pre-sync; port 2 has the first real time, so its storm comes first.
  auto events = edid_series(5, {1.0}, presync, "9");
  for (auto& ev : edid_series(60, {1.0}, kT, "2")) events.push_back(ev);
  for (auto& ev : edid_series(60, {2.0}, after(kT, 500), "9")) events.push_back(ev);
  const EdidAnalysis result = analyze_edid(events);
  // Counts follow first appearance in the list, so port 9 comes before port 2.
  EXPECT_EQ(result.counts, (std::vector<EdidPairCount>{{"7", "9", 65}, {"7", "2", 60}}));
  ASSERT_EQ(result.storms.size(), 2u);
  EXPECT_EQ(result.storms[0].port, "2");
  EXPECT_EQ(result.storms[1].port, "9");
  EXPECT_EQ(result.storms[1].count, 65);
  EXPECT_EQ(result.storms[1].sources.size(), 65u);
  // The 2070 clears count as events and sources, yet avg_interval stays exactly 2.0 because the
  // jump from 2070 back to 2024 is not taken as a gap.
  EXPECT_DOUBLE_EQ(result.storms[1].avg_interval, 2.0);
}

TEST(AnalyzeEdid, CountsPairsAndFetchFailuresWithSources) {
  const std::vector<LogEvent> events = {
      make_event(EventType::edid_cleared, kT, {{"bcpu", "1"}, {"port", "3"}}),
      make_event(EventType::edid_fetch_fail, kT, {{"output", "10"}}, "f.log", 4),
      make_event(EventType::edid_cleared, kT, {{"bcpu", "?"}}),
      make_event(EventType::edid_fetch_fail, kT, {}, "f.log", 5),
      make_event(EventType::edid_fetch_fail, kT, {{"output", "10"}}, "g.log", 6),
      make_event(EventType::edid_cleared, kT, {{"bcpu", "1"}, {"port", "3"}}),
  };
  EdidAnalysis expected;
  // A clear with BCPU "?" and no port is still counted, under the pair "?"/"?"; a fetch failure
  // with no output goes under "?".
  expected.counts = {{"1", "3", 2}, {"?", "?", 1}};
  expected.fetch_fails = {{"10", 2}, {"?", 1}};
  expected.fetch_sources = {{"10", {{"f.log", 4}, {"g.log", 6}}}, {"?", {{"f.log", 5}}}};
  EXPECT_EQ(analyze_edid(events), expected);
}

}  // namespace
}  // namespace quorvane
