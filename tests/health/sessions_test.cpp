/*
 * Tests build_sessions, which groups events from log files into boot sessions, and
 * extract_system_info, which collects version and board facts from events. Events are made with
 * the make_event helpers, and each file's metadata (whether it has a boot, its first and last real
 * time) goes in through a FileMetaMap keyed by bare file name. The third argument of
 * build_sessions gives the file order, and that order decides which files share a session. The
 * cases show that a file flagged with a boot opens a session and other files join the open one.
 * They also show that a session's end reason comes from an arming line or from the reset reason in
 * the next session's boot file.
 */
#include "health/sessions.h"

#include <gtest/gtest.h>

#include "health/make_event.h"

namespace quorvane {
namespace {

using testing::at;
using testing::make_event;

// Real times left out stay nullopt, which these tests use for a file that carries no real time at
// all.
FileMeta meta(bool has_boot, std::optional<Timestamp> first_real = std::nullopt,
              std::optional<Timestamp> last_real = std::nullopt) {
  FileMeta m;
  m.has_boot = has_boot;
  m.first_real_ts = first_real;
  m.last_real_ts = last_real;
  return m;
}

// The version goes under the "mcpu_version" detail key. The file and line become the event's
// source, which the tests compare against end_reason_source.
LogEvent boot(const char* time, const char* version, const char* file, std::int64_t line) {
  return make_event(EventType::boot, time, {{"mcpu_version", version}}, file, line);
}

LogEvent reset(const char* time, const char* reason, const char* file, std::int64_t line) {
  return make_event(EventType::reset_reason, time, {{"reason", reason}}, file, line);
}

LogEvent armed(const char* time, const char* detail, const char* file, std::int64_t line) {
  return make_event(EventType::reboot_armed, time, {{"detail", detail}}, file, line);
}

// The first session is not armed, so its end reason is mapped from the next boot file's reset
// reason. "power-on reset" and "Lost POWER" both give "AC power cycle", "software reset" gives
// "Unexpected reboot", and an empty or missing reason gives "restart".
TEST(BuildSessions, NextBootDecidesHowAnUnarmedSessionEnded) {
  struct Case {
    const char* next_reason;  // nullptr: the next boot file has no reset-reason line
    const char* end_reason;
  };
  const Case cases[] = {
      {"power-on reset", "AC power cycle"},
      {"Lost POWER", "AC power cycle"},
      {"software reset", "Unexpected reboot"},
      {"", "restart"},
      {nullptr, "restart"},
  };
  for (const auto& c : cases) {
    std::vector<LogEvent> events = {boot("2050-01-01T00:00:01.000", "4.1.2", "a.log", 3),
                                    boot("2050-01-01T00:00:02.000", "4.1.3", "b.log", 7)};
    // The reset's time lies far from both boots, yet it still counts for b.log, so the lookup goes
    // by file and not by time.
    if (c.next_reason)
      events.push_back(reset("2024-05-02T10:00:00.000", c.next_reason, "b.log", 9));
    const FileMetaMap fm = {{"a.log", meta(true)}, {"b.log", meta(true)}};
    const auto sessions = build_sessions(events, fm, {"a.log", "b.log"});
    ASSERT_EQ(sessions.size(), 2u) << c.end_reason;
    EXPECT_EQ(sessions[0].end_reason, c.end_reason);
    // The source is the next session's boot line (b.log:7), not the reset line (b.log:9).
    EXPECT_EQ(sessions[0].end_reason_source, (SourceRef{"b.log", 7})) << c.end_reason;
    EXPECT_EQ(sessions[1].end_reason, "active / end of logs");
    EXPECT_EQ(sessions[1].end_reason_source, std::nullopt);
  }
}

TEST(BuildSessions, BootSessionTakesBootFieldsAndFirstResetReasonOfItsFile) {
  const std::vector<LogEvent> events = {
      reset("2050-01-01T00:00:00.500", "software reset", "b.log", 1),
      boot("2050-01-01T00:00:01.000", "4.1.3", "b.log", 2),
      reset("2050-01-01T00:00:02.000", "power-on reset", "b.log", 3),
  };
  const FileMetaMap fm = {
      {"b.log", meta(true, at("2024-05-01T10:00:00.000"), at("2024-05-01T11:00:00.000"))}};
  // A full path is passed, but the metadata lookup and the expected log_files both use the bare
  // name "b.log".
  const auto sessions = build_sessions(events, fm, {"/logs/sw1/b.log"});
  ASSERT_EQ(sessions.size(), 1u);
  Session expected;
  expected.boot_timestamp_raw = at("2050-01-01T00:00:01.000");
  // The raw boot time comes from the boot event; the real one comes from the boot file's first
  // real time in its metadata.
  expected.boot_timestamp_real = at("2024-05-01T10:00:00.000");
  expected.mcpu_version = "4.1.3";
  expected.reset_reason = "software reset";
  expected.end_reason = "active / end of logs";
  expected.log_files = {"b.log"};
  expected.first_real_timestamp = at("2024-05-01T10:00:00.000");
  expected.last_real_timestamp = at("2024-05-01T11:00:00.000");
  expected.reset_reason_source = SourceRef{"b.log", 1};
  EXPECT_EQ(sessions[0], expected);
}

// With no boot event, one session covers every listed file, including gone.log, which has no
// metadata. It takes no reset reason, stays unarmed despite the arming line, and ends with "end of
// logs" rather than "active / end of logs".
TEST(BuildSessions, WithoutAnyBootOneSessionSpansAllFilesAndIsNeverArmed) {
  const std::vector<LogEvent> events = {
      armed("2024-05-01T10:00:00.000", "Arming reboot", "x.log", 4),
      reset("2024-05-01T10:00:00.000", "power-on reset", "x.log", 5),
  };
  // The second file holds the earliest real time, the first the latest: not first/last file.
  const FileMetaMap fm = {
      {"x.log", meta(false, at("2024-05-02T00:00:00.000"), at("2024-05-09T00:00:00.000"))},
      {"y.log", meta(false, at("2024-05-01T00:00:00.000"), at("2024-05-03T00:00:00.000"))},
      {"z.log", meta(false)},
  };
  const auto sessions = build_sessions(events, fm, {"x.log", "y.log", "z.log", "gone.log"});
  ASSERT_EQ(sessions.size(), 1u);
  Session expected;
  expected.end_reason = "end of logs";
  expected.log_files = {"x.log", "y.log", "z.log", "gone.log"};
  expected.first_real_timestamp = at("2024-05-01T00:00:00.000");
  // Here the extremes across files are taken: the earliest first time (y.log) and the latest last
  // time (x.log).
  expected.last_real_timestamp = at("2024-05-09T00:00:00.000");
  EXPECT_EQ(sessions[0], expected);
}

TEST(BuildSessions, LogsThatBeginWithoutBootOpenASessionWithoutBootFields) {
  const std::vector<LogEvent> events = {
      boot("2050-01-01T00:00:01.000", "4.1.3", "y.log", 2),
      reset("2050-01-01T00:00:02.000", "power-on reset", "y.log", 3),
  };
  const FileMetaMap fm = {
      {"x.log", meta(false, at("2024-05-01T00:00:00.000"), at("2024-05-01T01:00:00.000"))},
      // A boot file without real time; the next file supplies the session's first real time.
      {"y.log", meta(true)},
      {"z.log", meta(false, at("2024-05-03T00:00:00.000"), at("2024-05-03T05:00:00.000"))},
      // Earlier than z.log's last real time, yet the later file wins.
      {"zz.log", meta(false, at("2024-05-02T00:00:00.000"), at("2024-05-02T01:00:00.000"))},
  };
  const auto sessions = build_sessions(events, fm, {"x.log", "y.log", "z.log", "zz.log"});
  ASSERT_EQ(sessions.size(), 2u);

  Session first;
  first.end_reason = "AC power cycle";
  first.end_reason_source = SourceRef{"y.log", 2};
  first.log_files = {"x.log"};
  first.first_real_timestamp = at("2024-05-01T00:00:00.000");
  first.last_real_timestamp = at("2024-05-01T01:00:00.000");
  EXPECT_EQ(sessions[0], first);

  EXPECT_EQ(sessions[1].log_files, (std::vector<std::string>{"y.log", "z.log", "zz.log"}));
  EXPECT_EQ(sessions[1].boot_timestamp_real, std::nullopt);
  // y.log has no real time, so the first real time comes from z.log, the next file in order.
  EXPECT_EQ(sessions[1].first_real_timestamp, at("2024-05-03T00:00:00.000"));
  // zz.log, the last file in order, supplies the last real time, even though that time is earlier
  // than z.log's.
  EXPECT_EQ(sessions[1].last_real_timestamp, at("2024-05-02T01:00:00.000"));
}

TEST(BuildSessions, TwoBootsInOneFileGiveOneSessionWithTheLaterBoot) {
  const std::vector<LogEvent> events = {
      boot("2050-01-01T00:00:01.000", "4.1.2", "a.log", 1),
      boot("2050-01-01T00:09:00.000", "4.1.3", "a.log", 40),
      boot("2050-01-01T00:00:03.000", "4.1.4", "b.log", 2),
  };
  const FileMetaMap fm = {{"a.log", meta(true)}, {"b.log", meta(true)}};
  const auto sessions = build_sessions(events, fm, {"a.log", "b.log"});
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].boot_timestamp_raw, at("2050-01-01T00:09:00.000"));
  EXPECT_EQ(sessions[0].mcpu_version, "4.1.3");
  EXPECT_EQ(sessions[1].mcpu_version, "4.1.4");
}

TEST(BuildSessions, FileWithoutBootFlagOrMetadataJoinsTheOpenSession) {
  // b.log's boot line was dropped by the time window (has_boot false); c.log failed to read
  // after its boot event was taken, so it has no metadata at all.
  const std::vector<LogEvent> events = {
      boot("2050-01-01T00:00:01.000", "4.1.2", "a.log", 1),
      boot("2050-01-01T00:00:02.000", "4.1.3", "c.log", 1),
  };
  // Only the has_boot flag opens a session. b.log's flag is false, and c.log has no entry at all,
  // so c.log's boot event (version 4.1.3) neither opens a session nor changes the version.
  const FileMetaMap fm = {{"a.log", meta(true)}, {"b.log", meta(false)}};
  const auto sessions = build_sessions(events, fm, {"a.log", "b.log", "c.log"});
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].log_files, (std::vector<std::string>{"a.log", "b.log", "c.log"}));
  EXPECT_EQ(sessions[0].mcpu_version, "4.1.2");
}

TEST(BuildSessions, ArmedSessionEndsWithNxRebootAtItsFirstArmingLine) {
  const std::vector<LogEvent> events = {
      boot("2050-01-01T00:00:01.000", "4.1.2", "a.log", 1),
      armed("2024-05-01T10:00:00.000", "Arming reboot for config", "a2.log", 8),
      armed("2024-05-01T10:00:05.000", "Arming reboot again", "a2.log", 9),
      boot("2050-01-01T00:00:01.000", "4.1.2", "b.log", 1),
      reset("2050-01-01T00:00:02.000", "software reset", "b.log", 2),
      armed("2024-05-01T11:00:00.000", "Arming reboot last", "b.log", 30),
  };
  const FileMetaMap fm = {{"a.log", meta(true)}, {"a2.log", meta(false)}, {"b.log", meta(true)}};
  const auto sessions = build_sessions(events, fm, {"a.log", "a2.log", "b.log"});
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_TRUE(sessions[0].reboot_armed);
  EXPECT_EQ(sessions[0].reboot_type, "Arming reboot for config");
  EXPECT_EQ(sessions[0].end_reason, "NX reboot master");
  EXPECT_EQ(sessions[0].end_reason_source, (SourceRef{"a2.log", 8}));
  // The last session, armed too, also ends with the armed reboot.
  EXPECT_EQ(sessions[1].end_reason, "NX reboot master");
  EXPECT_EQ(sessions[1].end_reason_source, (SourceRef{"b.log", 30}));
}

// The version is the latest non-empty one, so the empty version at :05 is skipped. Each board
// keeps its latest description and version, and detected boards are listed in first-seen order
// without repeats. An event without a "board" key is listed as "?", and no events give a default
// SystemInfo.
TEST(ExtractSystemInfo, CollectsVersionBoardsAndDetectedBoards) {
  const std::vector<LogEvent> events = {
      make_event(EventType::boot, "2050-01-01T00:00:01.000", {{"mcpu_version", "4.1.2"}}),
      make_event(EventType::board_version, "2050-01-01T00:00:02.000",
                 {{"board", "BCPU3"}, {"description", "HDMI In"}, {"version", "1.0.0"}}),
      make_event(EventType::board_detected, "2050-01-01T00:00:02.000", {{"board", "BCPU3"}}),
      make_event(EventType::board_version, "2050-01-01T00:00:03.000",
                 {{"board", "MCPU"}, {"description", "Master"}, {"version", "2.0.0"}}),
      make_event(EventType::boot, "2050-01-01T00:00:04.000", {{"mcpu_version", "4.1.3"}}),
      make_event(EventType::boot, "2050-01-01T00:00:05.000", {{"mcpu_version", ""}}),
      make_event(EventType::board_version, "2050-01-01T00:00:06.000",
                 {{"board", "BCPU3"}, {"description", "HDMI In 4K"}, {"version", "1.2.0"}}),
      make_event(EventType::board_detected, "2050-01-01T00:00:07.000", {}),
      make_event(EventType::board_detected, "2050-01-01T00:00:08.000", {{"board", "BCPU3"}}),
  };
  SystemInfo expected;
  expected.mcpu_version = "4.1.3";
  expected.boards = {{"BCPU3", {"HDMI In 4K", "1.2.0"}}, {"MCPU", {"Master", "2.0.0"}}};
  expected.detected_boards = {"BCPU3", "?"};
  EXPECT_EQ(extract_system_info(events), expected);
  EXPECT_EQ(extract_system_info({}), SystemInfo{});
}

}  // namespace
}  // namespace quorvane
