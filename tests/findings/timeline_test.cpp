/*
 * Tests the timeline builder. build_timeline_events turns log events, sessions and I2C cascades
 * into one time-sorted list of TimelineEntry rows. Each event is passed through
 * _make_timeline_entry for its label, severity, category, detail and source. Bursts of one type,
 * or of one board for board types, that fall inside a per-type window are folded into their first
 * entry, which gets a coalesced_count. Sessions give start and end entries, and cascades give one
 * entry unless they are log collections. Timestamps from an unsynced clock are moved to estimated
 * real time using boot offsets or large clock adjustments. _coalesce_fault_recovery_cycles then
 * replaces long alternating fault/recovery runs of one board with a summary entry.
 */
#include "findings/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "health/make_event.h"

namespace quorvane {
namespace {

using testing::after;
using testing::at;
using testing::make_event;

// Base instant for the event tests; whole-second times print without a fraction, as the expected
// stamps show.
const Timestamp kT = at("2024-05-01T10:00:00.000");

// Places the event in file t.log at the given line with message "msg <line>", so each entry's
// detail tells which line produced it.
EventFields fields(EventType type, Timestamp ts, Details details = {}, std::int64_t line = 1) {
  EventFields e = testing::event_fields(type, ts, std::move(details), "t.log", line);
  e.message = "msg " + std::to_string(line);
  return e;
}

LogEvent ev(EventType type, Timestamp ts, Details details = {}, std::int64_t line = 1) {
  return LogEvent(fields(type, ts, std::move(details), line));
}

// Runs the builder on events alone, with no sessions and no cascades.
std::vector<TimelineEntry> of_events(const std::vector<LogEvent>& events) {
  return build_timeline_events(events, {}, {});
}

// (timestamp, coalesced_count or 0) of every entry.
std::vector<std::pair<std::string, std::int64_t>> stamps(const std::vector<TimelineEntry>& tl) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& e : tl) out.emplace_back(e.timestamp, e.coalesced_count.value_or(0));
  return out;
}

TEST(MakeTimelineEntry, FieldsOfAnEventEntry) {
  // An event entry takes its label from the type and details and its detail from the message, and
  // its source from filename and line; a fractional time keeps six fraction digits.
  TimelineEntry expected;
  expected.timestamp = "2024-05-01T10:00:00.250000";
  expected.label = "BCPU3 Board Fault (reason 5)";
  expected.severity = Severity::critical;
  expected.category = "board_fault";
  expected.detail = "msg 7";
  expected.source = SourceRef{"t.log", 7};
  EXPECT_EQ(_make_timeline_entry(
                ev(EventType::board_fault, after(kT, 0.25), {{"bcpu", "3"}, {"reason", "5"}}, 7)),
            expected);

  EventFields unnamed = fields(EventType::power_alarm, kT);
  // Without a filename there is nothing to point at, so the source stays empty.
  unnamed.filename.clear();
  EXPECT_EQ(_make_timeline_entry(LogEvent(unnamed)).value().source, std::nullopt);

  // An i2c_error event gives no entry of its own, and other_error, boot and edid_cleared events
  // give none here either.
  EXPECT_EQ(_make_timeline_entry(ev(EventType::i2c_error, kT, {{"bcpu", "3"}})), std::nullopt);
  EXPECT_TRUE(of_events({ev(EventType::other_error, kT), ev(EventType::boot, kT),
                         ev(EventType::edid_cleared, kT)})
                  .empty());
}

TEST(MakeTimelineEntry, LabelsAndSeverities) {
  struct Case {
    EventType type;
    Details details;
    std::string label;
    std::string severity;
  };
  // Label rules shown here: a bare bcpu value gets a BCPU prefix, a value already starting with
  // BCPU is kept, and "?" or a missing bcpu prints as "?". An empty reason adds no suffix, a
  // missing system number prints as "?", and the power alarm label ignores the slot.
  const Case cases[] = {
      {EventType::reboot_armed, {{"detail", "x"}}, "Reboot Armed", "moderate"},
      {EventType::reboot_executed, {}, "Reboot Executed", "moderate"},
      {EventType::subsystem_suspended, {}, "Subsystem Suspended", "high"},
      {EventType::sd_card_error, {}, "SD Card Error", "high"},
      {EventType::board_fault, {{"bcpu", "3"}}, "BCPU3 Board Fault", "critical"},
      {EventType::board_fault, {{"bcpu", "3"}, {"reason", ""}}, "BCPU3 Board Fault", "critical"},
      {EventType::board_fault,
       {{"bcpu", "?"}, {"reason", "?"}},
       "? Board Fault (reason ?)",
       "critical"},
      {EventType::board_recovery, {{"bcpu", "03"}}, "BCPU03 Board Recovery", "moderate"},
      {EventType::board_unavailable, {{"bcpu", "3"}}, "BCPU3 Board Unavailable", "high"},
      {EventType::board_rebooting, {{"bcpu", "12"}}, "BCPU12 Board Rebooting", "high"},
      {EventType::board_fail_operational, {{"bcpu", "3"}}, "BCPU3 Fail-Operational", "high"},
      {EventType::board_operational, {{"bcpu", "BCPU3"}}, "BCPU3 Board Operational", "low"},
      {EventType::board_operational, {}, "? Board Operational", "low"},
      {EventType::power_alarm, {{"slot", "2"}}, "Power Alarm", "critical"},
      {EventType::system_online, {{"system_num", "2"}}, "System 2 Online", "low"},
      {EventType::system_online, {}, "System ? Online", "low"},
      {EventType::system_offline, {}, "System Offline", "moderate"},
      {EventType::telnet_opened, {}, "Telnet Session Opened", "info"},
      {EventType::telnet_closed, {}, "Telnet Session Closed", "info"},
      {EventType::time_adjusted, {{"seconds", std::int64_t{5}}}, "Clock Synchronized", "info"},
      {EventType::ping_timeout, {}, "? Ping Timeout", "high"},
      {EventType::icsp_stack_failure, {}, "ICSP Stack Failure", "high"},
  };
  for (const auto& c : cases) {
    const auto e = _make_timeline_entry(ev(c.type, kT, c.details));
    ASSERT_TRUE(e.has_value()) << c.label;
    EXPECT_EQ(e->label, c.label);
    EXPECT_EQ(severity_label(e->severity), c.severity) << c.label;
    EXPECT_EQ(e->category, event_type_name(c.type));
  }
}

TEST(MakeTimelineEntry, DetailsLongerThan120CharactersAreCut) {
  auto detail = [](std::string message) {
    EventFields e = fields(EventType::power_alarm, kT);
    e.message = std::move(message);
    return _make_timeline_entry(LogEvent(e)).value().detail;
  };
  // Up to 120 characters pass unchanged; 121 become 117 plus "...", which is again 120.
  EXPECT_EQ(detail(std::string(120, 'a')), std::string(120, 'a'));
  EXPECT_EQ(detail(std::string(121, 'a')), std::string(117, 'a') + "...");
  // Characters, not bytes.
  std::string wide;
  // Each appended byte pair is one two-byte UTF-8 character, so 121 of them are 242 bytes but only
  // 121 characters and get cut. The first 240 bytes are exactly 120 characters and are kept.
  for (int i = 0; i < 121; ++i) wide += "\xc3\xa9";
  std::string kept;
  for (int i = 0; i < 117; ++i) kept += "\xc3\xa9";
  EXPECT_EQ(detail(wide), kept + "...");
  EXPECT_EQ(detail(wide.substr(0, 240)), wide.substr(0, 240));
}

TEST(BuildTimelineEvents, BurstsAreFoldedWithinTheTypesWindow) {
  struct Case {
    const char* name;
    EventType type;
    std::vector<double> offsets;  // seconds after kT, in event order
    std::vector<std::pair<std::string, std::int64_t>> expected;
  };
  // The window is measured from the burst's first entry, not from the previous event: faults at 0,
  // 50, 100 fold 50 into 0 (count 1), but 100 is 100 s from the anchor. The fault window includes
  // 60 s, board_operational's lies between 299 and 301 s, and time_adjusted's is at least 300 s.
  // reboot_armed does not fold even at the same instant, and a 0 in stamps means no
  // coalesced_count.
  const Case cases[] = {
      {"fault at 0, 50, 100",
       EventType::board_fault,
       {0, 50, 100},
       {{"2024-05-01T10:00:00", 1}, {"2024-05-01T10:01:40", 0}}},
      {"fault at 0, 60", EventType::board_fault, {0, 60}, {{"2024-05-01T10:00:00", 1}}},
      {"fault at 0, 61",
       EventType::board_fault,
       {0, 61},
       {{"2024-05-01T10:00:00", 0}, {"2024-05-01T10:01:01", 0}}},
      {"operational at 0, 299",
       EventType::board_operational,
       {0, 299},
       {{"2024-05-01T10:00:00", 1}}},
      {"operational at 0, 301",
       EventType::board_operational,
       {0, 301},
       {{"2024-05-01T10:00:00", 0}, {"2024-05-01T10:05:01", 0}}},
      {"clock at 0, 300", EventType::time_adjusted, {0, 300}, {{"2024-05-01T10:00:00", 1}}},
      {"armed at 0, 0, 1",
       EventType::reboot_armed,
       {0, 0, 1},
       {{"2024-05-01T10:00:00", 0}, {"2024-05-01T10:00:00", 0}, {"2024-05-01T10:00:01", 0}}},
      // A clock that went back: up to a window before the anchor still joins the burst.
      {"fault at 100, 40", EventType::board_fault, {100, 40}, {{"2024-05-01T10:01:40", 1}}},
      {"fault at 100, 39, 101",
       EventType::board_fault,
       {100, 39, 101},
       {{"2024-05-01T10:00:39", 0}, {"2024-05-01T10:01:40", 0}, {"2024-05-01T10:01:41", 0}}},
      {"telnet at 0, 30, 90, 120",
       EventType::telnet_opened,
       {0, 30, 90, 120},
       {{"2024-05-01T10:00:00", 1}, {"2024-05-01T10:01:30", 1}}},
  };
  // For 100, 39, 101: 39 is 61 s before the anchor and opens its own burst, and 101 is then 62 s
  // from 39, so nothing folds even though 101 is 1 s after 100. Telnet at 0, 30, 90, 120 folds 30
  // into 0 and 120 into 90. Output is sorted by time.
  for (const auto& c : cases) {
    std::vector<LogEvent> events;
    std::int64_t line = 0;
    for (const double off : c.offsets)
      events.push_back(ev(c.type, after(kT, off), {{"bcpu", "3"}}, ++line));
    EXPECT_EQ(stamps(of_events(events)), c.expected) << c.name;
  }
}

TEST(BuildTimelineEvents, BoardTypesFoldPerBoardOthersPerType) {
  // Board faults fold only within the same bcpu, so bcpu 4 stays alone. Power alarms and ping
  // timeouts fold across slots and bcpus, and the kept entry has the first event's label. Entries
  // at the same instant keep their input order.
  const auto tl = of_events({
      ev(EventType::board_fault, kT, {{"bcpu", "3"}}, 1),
      ev(EventType::board_fault, kT, {{"bcpu", "4"}}, 2),
      ev(EventType::board_fault, after(kT, 1), {{"bcpu", "3"}}, 3),
      ev(EventType::power_alarm, kT, {{"slot", "1"}}, 4),
      ev(EventType::power_alarm, after(kT, 30), {{"slot", "2"}}, 5),
      ev(EventType::ping_timeout, kT, {{"bcpu", "1"}}, 6),  // not a board type
      ev(EventType::ping_timeout, after(kT, 2), {{"bcpu", "2"}}, 7),
  });
  ASSERT_EQ(tl.size(), 4u);
  EXPECT_EQ(tl[0].label, "BCPU3 Board Fault");
  EXPECT_EQ(tl[0].coalesced_count, 1);
  EXPECT_EQ(tl[1].label, "BCPU4 Board Fault");
  EXPECT_EQ(tl[1].coalesced_count, std::nullopt);
  EXPECT_EQ(tl[2].label, "Power Alarm");
  EXPECT_EQ(tl[2].coalesced_count, 1);
  EXPECT_EQ(tl[3].label, "BCPU1 Ping Timeout");
  EXPECT_EQ(tl[3].coalesced_count, 1);
}

TEST(BuildTimelineEvents, RealTimeEventsAfterAPresyncBurstGetTheirOwnEntry) {
  // The 2070 fault is presync and sorts first, and it does not absorb the same board's real-time
  // faults, which fold into their own burst of two; presync_era is set only on the presync entry.
  const auto tl = of_events({
      ev(EventType::board_fault, at("2070-01-01T00:00:00.000"), {{"bcpu", "3"}}, 1),
      ev(EventType::board_fault, kT, {{"bcpu", "3"}}, 2),
      ev(EventType::board_fault, after(kT, 10), {{"bcpu", "3"}}, 3),
  });
  ASSERT_EQ(tl.size(), 2u);
  EXPECT_EQ(tl[0].timestamp, "2070-01-01T00:00:00");
  EXPECT_EQ(tl[0].coalesced_count, std::nullopt);
  EXPECT_EQ(tl[0].presync_era, true);
  EXPECT_EQ(tl[1].timestamp, "2024-05-01T10:00:00");
  EXPECT_EQ(tl[1].coalesced_count, 1);
  EXPECT_EQ(tl[1].presync_era, std::nullopt);
}

// Builds an expected entry; severity_from_label(...).value() throws on an unknown severity text,
// so a mistyped severity fails the test at once.
TimelineEntry entry(std::string ts, std::string label, std::string severity, std::string cat,
                    std::optional<std::int64_t> idx, std::string detail,
                    std::optional<SourceRef> src) {
  TimelineEntry e;
  e.timestamp = std::move(ts);
  e.label = std::move(label);
  e.severity = severity_from_label(severity).value();
  e.category = std::move(cat);
  e.session_idx = idx;
  e.detail = std::move(detail);
  e.source = std::move(src);
  return e;
}

TEST(BuildTimelineEvents, SessionEntries) {
  Session running;  // logs begin mid-run
  running.first_real_timestamp = at("2024-05-01T08:00:00.000");
  running.last_real_timestamp = after(at("2024-05-01T10:59:59.000"), 0.9);
  running.end_reason = "Unexpected reboot";
  running.end_reason_source = SourceRef{"b.log", 1};  // not armed: no source on the end entry

  Session armed;
  armed.boot_timestamp_raw = at("2024-05-01T11:04:00.000");
  armed.boot_timestamp_real = at("2024-05-01T11:05:00.000");
  armed.reset_reason = "software reset";
  armed.reset_reason_source = SourceRef{"b.log", 2};
  armed.first_real_timestamp = at("2024-05-01T11:05:00.000");
  armed.last_real_timestamp = at("2024-05-01T11:06:30.000");
  armed.reboot_armed = true;
  armed.end_reason = "NX reboot master";
  armed.end_reason_source = SourceRef{"c.log", 40};

  Session backwards;  // the later file's last time lies before the first: no uptime
  backwards.boot_timestamp_real = at("2024-05-02T09:00:00.000");
  backwards.reset_reason = "power-on reset";
  backwards.first_real_timestamp = at("2024-05-02T09:00:00.000");
  backwards.last_real_timestamp = at("2024-05-02T08:00:00.000");
  backwards.end_reason = "";

  Session untimed;  // no time at all: no entries, but it keeps its number

  Session last;
  last.boot_timestamp_real = at("2024-05-03T00:00:00.000");
  last.end_reason = "active / end of logs";

  // Separator between the session number and its reason in every session label.
  const std::string dash = " \u2014 ";
  // Session 1 has no boot time, so it starts at its first real time and reads "already running".
  // Its uptime, 08:00 to 10:59:59.9, is cut to 2h 59m, and its unexpected end is critical. Session
  // 2's software reset after an unarmed session reads as an unexpected reboot, takes the reset
  // source, and 1m 30s shows as 0h 1m. Session 3's end sorts before its start and an empty reason
  // reads "unknown". Session 4 adds nothing but keeps its number, and session 5's "active / end of
  // logs" gives no end entry.
  const std::vector<TimelineEntry> expected = {
      entry("2024-05-01T08:00:00", "Session 1 Start" + dash + "already running (boot before logs)",
            "info", "session_start", 0, "Session 1 started (uptime: 2h 59m)", std::nullopt),
      entry("2024-05-01T10:59:59.900000", "Session 1 End" + dash + "Unexpected reboot", "critical",
            "session_end", std::nullopt, "Session ended: Unexpected reboot", std::nullopt),
      entry("2024-05-01T11:05:00", "Session 2 Start" + dash + "Reset: Unexpected reboot", "info",
            "session_start", 1, "Session 2 started (uptime: 0h 1m)", SourceRef{"b.log", 2}),
      entry("2024-05-01T11:06:30", "Session 2 End" + dash + "NX reboot master", "info",
            "session_end", std::nullopt, "Session ended: NX reboot master", SourceRef{"c.log", 40}),
      entry("2024-05-02T08:00:00", "Session 3 End" + dash + "unknown", "info", "session_end",
            std::nullopt, "Session ended: unknown", std::nullopt),
      entry("2024-05-02T09:00:00", "Session 3 Start" + dash + "Reset: NX reboot master", "info",
            "session_start", 2, "Session 3 started", std::nullopt),
      entry("2024-05-03T00:00:00", "Session 5 Start" + dash + "Reset: unknown", "info",
            "session_start", 4, "Session 5 started", std::nullopt),
  };
  // session_idx is the 0-based position and is set only on start entries.
  EXPECT_EQ(build_timeline_events({}, {running, armed, backwards, untimed, last}, {}), expected);
}

TEST(BuildTimelineEvents, SpanBackwardsByLessThanASecondGetsNoUptime) {
  Session s;
  s.boot_timestamp_real = at("2024-05-01T10:00:00.500");
  s.first_real_timestamp = at("2024-05-01T10:00:00.500");
  s.last_real_timestamp = at("2024-05-01T10:00:00.000");
  s.end_reason = "active / end of logs";
  // The last real time is 0.5 s before the first; like session 3's one-hour backward span above,
  // this drops the uptime.
  const auto timeline = build_timeline_events({}, {s}, {});
  const auto start = std::find_if(timeline.begin(), timeline.end(), [](const TimelineEntry& e) {
    return e.category == "session_start";
  });
  ASSERT_NE(start, timeline.end());
  EXPECT_EQ(start->detail, "Session 1 started");
}

TEST(BuildTimelineEvents, ResetTextDependsOnWhetherThePreviousSessionWasArmed) {
  struct Case {
    std::optional<bool> previous_armed;  // absent: the session is the first
    std::optional<std::string> reset;
    std::string shown;
  };
  // As a first session, or after an unarmed one, "software reset" shows as "Unexpected reboot" and
  // "power-on reset" as "AC power cycle"; after an armed session both show as "NX reboot master".
  // Other reasons pass through unchanged, even one that differs only in capitals, and a missing
  // reason shows "unknown".
  const Case cases[] = {
      {std::nullopt, "software reset", "Unexpected reboot"},
      {std::nullopt, "power-on reset", "AC power cycle"},
      {false, "power-on reset", "AC power cycle"},
      {false, "software reset", "Unexpected reboot"},
      {true, "power-on reset", "NX reboot master"},
      {true, "software reset", "NX reboot master"},
      {true, "watchdog reset", "watchdog reset"},
      {false, "Software reset", "Software reset"},
      {true, std::nullopt, "unknown"},
  };
  for (const auto& c : cases) {
    std::vector<Session> sessions;
    if (c.previous_armed) {
      Session prev;
      prev.reboot_armed = *c.previous_armed;
      sessions.push_back(prev);
    }
    Session s;
    s.boot_timestamp_raw = kT;  // a raw boot time alone also gives a "Reset:" label
    s.reset_reason = c.reset;
    sessions.push_back(s);
    // The label number is the 1-based position, so 2 when a previous session was added; that
    // timeless previous session gives no entry.
    const auto tl = build_timeline_events({}, sessions, {});
    ASSERT_EQ(tl.size(), 1u);
    EXPECT_EQ(tl[0].label,
              "Session " + std::to_string(sessions.size()) + " Start \u2014 Reset: " + c.shown);
  }
}

TEST(BuildTimelineEvents, CascadeEntries) {
  I2CCascade related;
  related.timestamp = kT;
  related.bcpus = {"3", "5", "7"};
  related.count = 12;
  related.reboot_related = true;
  related.reboot_detail = "Arming reboot now";
  related.sources = {{"i.log", 1}};
  I2CCascade failure = related;
  failure.timestamp = after(kT, 5);
  failure.bcpus = {"10", "2", "?"};
  failure.count = 4;
  failure.reboot_related = false;
  failure.reboot_detail.reset();
  I2CCascade collected = failure;
  collected.log_collection = true;

  // The log-collection cascade gives no entry. The reboot-related one adds a suffix and uses
  // reboot_detail as its detail; the other lists the bcpus in their given order, not sorted. Both
  // are critical, carry no source although sources are set, and come out in time order rather than
  // input order.
  const std::vector<TimelineEntry> expected = {
      entry("2024-05-01T10:00:00", "I2C Cascade: 3, 5, 7 (12 errors) \u2014 reboot-related",
            "critical", "i2c_cascade", std::nullopt, "Arming reboot now", std::nullopt),
      entry("2024-05-01T10:00:05", "I2C Cascade: 10, 2, ? (4 errors)", "critical", "i2c_cascade",
            std::nullopt, "I2C cascade across 10, 2, ?", std::nullopt),
  };
  EXPECT_EQ(build_timeline_events({}, {}, {collected, related, failure}), expected);
}

TEST(BuildTimelineEvents, EqualTimesKeepSessionsThenEventsThenCascades) {
  Session s;
  s.boot_timestamp_real = kT;
  I2CCascade c;
  c.timestamp = kT;
  c.bcpus = {"1", "2", "3"};
  // At one instant the session start comes first, then the event, then the cascade; the telnet
  // event is one second later and so last.
  const auto tl = build_timeline_events(
      {ev(EventType::telnet_opened, after(kT, 1)), ev(EventType::reboot_armed, kT)}, {s}, {c});
  std::vector<std::string> categories;
  for (const auto& e : tl) categories.push_back(e.category);
  EXPECT_EQ(categories, (std::vector<std::string>{"session_start", "reboot_armed", "i2c_cascade",
                                                  "telnet_opened"}));
}

// Projects an entry onto the fields the estimation tests check, turning absent flags into false so
// the expected rows stay short.
struct Shown {
  std::string timestamp;
  std::string label;
  std::optional<std::string> original;
  bool presync;
  bool estimated;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const std::vector<TimelineEntry>& tl) {
  std::vector<Shown> out;
  for (const auto& e : tl)
    out.push_back({e.timestamp, e.label, e.original_timestamp, e.presync_era.value_or(false),
                   e.estimated.value_or(false)});
  return out;
}

// Lets gtest print Shown values in failure messages.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << s.timestamp << " " << s.label << " " << s.original.value_or("-") << " " << s.presync
      << s.estimated;
}

TEST(BuildTimelineEvents, EstimatesRealTimeFromBootOffsetsAndLargeClockAdjustments) {
  Session s1;
  // Each session pairs a raw boot time near 1970 with a real one: raw 30 s maps to 2024-05-01 and
  // raw 60 s to 2024-06-01.
  s1.boot_timestamp_raw = at("1970-01-01T00:01:00.000");
  s1.boot_timestamp_real = at("2024-06-01T00:00:00.000");
  Session s2;
  s2.boot_timestamp_raw = at("1970-01-01T00:00:30.000");
  s2.boot_timestamp_real = at("2024-05-01T00:00:00.000");
  Session no_raw;  // no pair: no boot offset
  no_raw.boot_timestamp_real = at("2024-07-01T00:00:00.000");

  auto adj = [](const char* time, std::int64_t secs, std::int64_t line) {
    return ev(EventType::time_adjusted, at(time), {{"seconds", secs}}, line);
  };
  auto armed = [](const char* time, std::int64_t line) {
    return ev(EventType::reboot_armed, at(time), {}, line);
  };
  // An adjustment counts only from 700,000,000 seconds up. One logged in real time anchors at its
  // time minus the seconds, here in 1999; one logged in the old era anchors at its own time.
  const std::vector<LogEvent> events = {
      armed("1970-01-01T00:00:10.000", 1),  // before every raw boot: the first boot's offset
      armed("1970-01-01T00:00:45.000", 2),
      armed("1970-01-01T00:01:00.000", 3),  // at a raw boot: that boot's offset
      armed("1970-01-01T00:05:00.000", 4),
      armed("1995-01-01T00:00:00.000", 5),  // first anchor at or after: 1999
      armed("2002-01-01T00:00:00.000", 6),  // first anchor at or after: 2005
      armed("2015-01-01T00:00:00.000", 7),  // after every anchor: the last adjustment
      armed("2070-01-01T00:00:00.000", 8),
      adj("2024-05-10T00:00:00.000", 800'000'000, 9),   // logged after the change: 1999 anchor
      adj("2005-01-01T00:00:00.000", 700'000'000, 10),  // logged before it: its own time
      adj("2024-05-11T00:00:00.000", 699'999'999, 11),  // too small
      adj("2060-01-01T00:00:00.000", 900'000'000, 12),  // neither era: ignored
  };
  // Raw 00:00:10 precedes both raw boots and uses the earliest (raw 30 s), so 2024-05-01 minus 20
  // s gives 23:59:40; raw 00:05:00 uses the raw-60 s boot and lands 4 minutes after 2024-06-01.
  // The 1995 entry moves by 800,000,000 s; the 2002 and 2015 entries and the 2005 adjustment move
  // by 700,000,000 s. Presync entries sort first, flagged estimated with no original time, and
  // sessions are not estimated.
  const std::vector<Shown> expected = {
      {"2060-01-01T00:00:00", "Clock Synchronized", std::nullopt, true, true},
      {"2070-01-01T00:00:00", "Reboot Armed", std::nullopt, true, true},
      {"2020-05-08T06:13:20", "Reboot Armed", "1995-01-01T00:00:00", false, true},
      {"2024-03-07T20:26:40", "Reboot Armed", "2002-01-01T00:00:00", false, true},
      {"2024-04-30T23:59:40", "Reboot Armed", "1970-01-01T00:00:10", false, true},
      {"2024-05-01T00:00:00", "Session 2 Start \u2014 Reset: unknown", std::nullopt, false, false},
      {"2024-05-01T00:00:15", "Reboot Armed", "1970-01-01T00:00:45", false, true},
      {"2024-05-10T00:00:00", "Clock Synchronized", std::nullopt, false, false},
      {"2024-05-11T00:00:00", "Clock Synchronized", std::nullopt, false, false},
      {"2024-06-01T00:00:00", "Session 1 Start \u2014 Reset: unknown", std::nullopt, false, false},
      {"2024-06-01T00:00:00", "Reboot Armed", "1970-01-01T00:01:00", false, true},
      {"2024-06-01T00:04:00", "Reboot Armed", "1970-01-01T00:05:00", false, true},
      {"2024-07-01T00:00:00", "Session 3 Start \u2014 Reset: unknown", std::nullopt, false, false},
      {"2027-03-08T20:26:40", "Clock Synchronized", "2005-01-01T00:00:00", false, true},
      {"2037-03-07T20:26:40", "Reboot Armed", "2015-01-01T00:00:00", false, true},
  };
  EXPECT_EQ(shown(build_timeline_events(events, {s1, s2, no_raw}, {})), expected);
}

TEST(BuildTimelineEvents, EachEraUsesOnlyItsOwnOffsetTable) {
  Session boot;
  boot.boot_timestamp_raw = at("1970-01-01T00:00:30.000");
  boot.boot_timestamp_real = at("2024-05-01T00:00:00.000");
  const LogEvent y1970 = ev(EventType::reboot_armed, at("1970-01-01T00:01:00.000"));
  const LogEvent y2000 = ev(EventType::reboot_armed, at("2000-01-01T00:00:00.000"));
  const LogEvent adj = ev(EventType::time_adjusted, at("2010-01-01T00:00:00.000"),
                          {{"seconds", std::int64_t{700'000'000}}});

  // No offsets at all: nothing moves, nothing is flagged.
  auto tl = build_timeline_events({y1970, y2000}, {}, {});
  ASSERT_EQ(tl.size(), 2u);
  EXPECT_EQ(tl[0].timestamp, "1970-01-01T00:01:00");
  EXPECT_EQ(tl[0].estimated, std::nullopt);
  EXPECT_EQ(tl[1].timestamp, "2000-01-01T00:00:00");
  EXPECT_EQ(tl[1].estimated, std::nullopt);

  // Boot offsets only: the 2000-era entry stays.
  tl = build_timeline_events({y1970, y2000}, {boot}, {});
  // The 2000 event stays first, the session start follows, and the 1970 event is moved by the 30 s
  // boot offset to 30 s after the real boot.
  ASSERT_EQ(tl.size(), 3u);
  EXPECT_EQ(tl[0].timestamp, "2000-01-01T00:00:00");
  EXPECT_EQ(tl[0].estimated, std::nullopt);
  EXPECT_EQ(tl[2].original_timestamp, "1970-01-01T00:01:00");

  // Adjustments only: the 1970-era entry stays.
  tl = build_timeline_events({y1970, y2000, adj}, {}, {});
  // Only the 2000 event is moved, so the unmoved 1970 event sorts first.
  ASSERT_EQ(tl.size(), 3u);
  EXPECT_EQ(tl[0].timestamp, "1970-01-01T00:01:00");
  EXPECT_EQ(tl[0].estimated, std::nullopt);
  EXPECT_EQ(tl[1].original_timestamp, "2000-01-01T00:00:00");
}

TEST(BuildTimelineEvents, ShiftsThatWouldLeaveTheCalendarAreNotApplied) {
  // The largest int64 adjustment, used to push anchors and shifts past the calendar.
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  // A huge adjustment logged in real time has no computable anchor and is ignored: the
  // 2000-era entry keeps its time.
  auto tl = build_timeline_events(
      {ev(EventType::reboot_armed, at("2000-01-01T00:00:00.000"), {}, 1),
       ev(EventType::time_adjusted, at("2024-05-01T00:00:00.000"), {{"seconds", kHuge}}, 2)},
      {}, {});
  ASSERT_EQ(tl.size(), 2u);
  EXPECT_EQ(tl[0].timestamp, "2000-01-01T00:00:00");
  EXPECT_EQ(tl[0].estimated, std::nullopt);
  EXPECT_EQ(tl[0].original_timestamp, std::nullopt);

  // Logged in the old era, it anchors at its own time, but moving by it leaves year 9999.
  tl = build_timeline_events(
      {ev(EventType::reboot_armed, at("2001-01-01T00:00:00.000"), {}, 1),
       ev(EventType::time_adjusted, at("2000-01-01T00:00:00.000"), {{"seconds", kHuge}}, 2)},
      {}, {});
  ASSERT_EQ(tl.size(), 2u);
  EXPECT_EQ(tl[0].timestamp, "2000-01-01T00:00:00");
  EXPECT_EQ(tl[1].timestamp, "2001-01-01T00:00:00");
  EXPECT_EQ(tl[1].estimated, std::nullopt);

  // A boot offset that moves an early entry before year 1.
  Session s;
  s.boot_timestamp_raw = at("2060-01-01T00:00:00.000");
  s.boot_timestamp_real = at("2024-01-01T00:00:00.000");
  tl = build_timeline_events({ev(EventType::reboot_armed, at("0010-01-01T00:00:00.000"), {}, 1),
                              ev(EventType::reboot_armed, at("1980-01-01T00:00:00.000"), {}, 2)},
                             {s}, {});
  ASSERT_EQ(tl.size(), 3u);
  // A 36-year backward offset (raw 2060, real 2024) would put year 10 before year 1, so that entry
  // keeps its time and is not flagged, while 1980 becomes 1944.
  EXPECT_EQ(tl[0].timestamp, "0010-01-01T00:00:00");
  EXPECT_EQ(tl[0].estimated, std::nullopt);
  EXPECT_EQ(tl[1].timestamp, "1944-01-01T00:00:00");
  EXPECT_EQ(tl[1].original_timestamp, "1980-01-01T00:00:00");
}

TEST(BuildTimelineEvents, PresyncEntriesAreFlaggedAndSortFirst) {
  Session s;
  s.boot_timestamp_raw = at("1970-01-01T00:00:00.000");
  s.boot_timestamp_real = kT;
  // The kT fault is left as is despite the boot offset. The two 2070 faults fold and are flagged
  // presync and estimated without an original time, and they sort before the session start, which
  // precedes the fault at the same instant.
  const auto tl = build_timeline_events(
      {ev(EventType::board_fault, kT, {{"bcpu", "1"}}, 1),
       ev(EventType::board_fault, at("2070-03-01T00:00:00.000"), {{"bcpu", "2"}}, 2),
       ev(EventType::board_fault, at("2070-03-01T00:00:10.000"), {{"bcpu", "2"}}, 3)},
      {s}, {});
  ASSERT_EQ(tl.size(), 3u);
  EXPECT_EQ(tl[0].timestamp, "2070-03-01T00:00:00");
  EXPECT_EQ(tl[0].coalesced_count, 1);
  EXPECT_EQ(tl[0].presync_era, true);
  EXPECT_EQ(tl[0].estimated, true);
  EXPECT_EQ(tl[0].original_timestamp, std::nullopt);
  EXPECT_EQ(tl[1].category, "session_start");
  EXPECT_EQ(tl[2].label, "BCPU1 Board Fault");
}

// Alternating faults and recoveries of one board, two minutes apart so that none is folded.
std::vector<LogEvent> fault_cycles(int faults, const char* bcpu = "5") {
  std::vector<LogEvent> events;
  for (int i = 0; i < faults; ++i) {
    // Fault i is at i*240 s and its recovery 120 s later, with no recovery after the last fault,
    // so n faults give 2n-1 events.
    events.push_back(ev(EventType::board_fault, after(kT, i * 240.0), {{"bcpu", bcpu}}, 2 * i));
    if (i + 1 < faults)
      events.push_back(
          ev(EventType::board_recovery, after(kT, i * 240.0 + 120), {{"bcpu", bcpu}}, 2 * i + 1));
  }
  return events;
}

TEST(CoalesceFaultRecoveryCycles, SixFaultsAreFoldedFiveAreNot) {
  const auto five = of_events(fault_cycles(5));
  // Five faults stay as nine separate entries; folding needs six.
  EXPECT_EQ(five.size(), 9u);

  const auto six = of_events(fault_cycles(6));
  // Six faults make 11 entries: the first fault stays, the nine between become one summary, and
  // the last fault stays. The summary detail spans the first to the last entry of the run.
  ASSERT_EQ(six.size(), 3u);
  EXPECT_EQ(six[0].timestamp, "2024-05-01T10:00:00");
  EXPECT_EQ(six[0].label, "BCPU5 Board Fault");
  // 11 entries: the summary takes the time of the entry at position 5 (the third recovery).
  EXPECT_EQ(six[1], entry("2024-05-01T10:10:00", "BCPU5 \u2014 6 fault/recovery cycles (coalesced)",
                          "critical", "board_fault_coalesced", std::nullopt,
                          "6 board fault/recovery cycles from 2024-05-01T10:00:00 to "
                          "2024-05-01T10:20:00",
                          std::nullopt));
  EXPECT_EQ(six[2].timestamp, "2024-05-01T10:20:00");
  EXPECT_EQ(six[2].label, "BCPU5 Board Fault");
}

TEST(CoalesceFaultRecoveryCycles, AnyOtherEntryBreaksTheRun) {
  // Another entry of the same board in the middle splits six faults into two runs of three.
  auto events = fault_cycles(6);
  // Index 5 is just after the third fault, so the entry at 500 s splits the run into two runs of
  // three faults; 11 events plus one give 12 unfolded entries.
  events.insert(events.begin() + 5,
                ev(EventType::board_unavailable, after(kT, 500), {{"bcpu", "5"}}, 99));
  EXPECT_EQ(of_events(events).size(), 12u);

  // So does another board's fault.
  events = fault_cycles(6);
  events.insert(events.begin() + 5,
                ev(EventType::board_fault, after(kT, 500), {{"bcpu", "6"}}, 99));
  EXPECT_EQ(of_events(events).size(), 12u);

  // A run may end on a recovery, which then stays as its last entry.
  std::vector<TimelineDraft> drafts;
  for (int i = 0; i < 6; ++i) {
    drafts.push_back({entry("2024-05-01T10:0" + std::to_string(i) + ":00", "BCPU7 Board Fault",
                            "critical", "board_fault", std::nullopt, "f", std::nullopt),
                      kT, "BCPU7"});
    drafts.push_back({entry("2024-05-01T10:0" + std::to_string(i) + ":30", "BCPU7 Board Recovery",
                            "moderate", "board_recovery", std::nullopt, "r", std::nullopt),
                      kT, "BCPU7"});
  }
  drafts.push_back({entry("2024-05-01T11:00:00", "Power Alarm", "critical", "power_alarm",
                          std::nullopt, "p", std::nullopt),
                    kT, ""});
  // Drafts carry board key BCPU7, or an empty key for the power alarm, and this run of 12 ends on
  // a recovery. The summary takes the time at index 12 / 2 = 6, as 11 / 2 = 5 did above, and
  // counts six cycles from the six faults.
  const auto folded = _coalesce_fault_recovery_cycles(drafts);
  ASSERT_EQ(folded.size(), 4u);
  EXPECT_EQ(folded[1].entry.timestamp, "2024-05-01T10:03:00");  // position 6 of 12
  EXPECT_EQ(folded[1].entry.label, "BCPU7 \u2014 6 fault/recovery cycles (coalesced)");
  EXPECT_EQ(folded[1].entry.detail,
            "6 board fault/recovery cycles from 2024-05-01T10:00:00 to 2024-05-01T10:05:30");
  EXPECT_EQ(folded[2].entry.label, "BCPU7 Board Recovery");
  EXPECT_EQ(folded[3].entry.label, "Power Alarm");
}

}  // namespace
}  // namespace quorvane
