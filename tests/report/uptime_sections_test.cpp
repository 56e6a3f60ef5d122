/*
 * Pins down the HTML that three report sections write: the restart-events table, the
 * unexpected-reboot statistics with their chart, and the event timeline grouped by session. Small
 * helpers build Session and TimelineEntry values from ISO text, render one section into a fresh
 * HtmlWriter, and rebuild the expected source-link anchor. Each test states its input, calls one
 * write_ function and compares the returned text whole or by key fragments. The expected strings
 * fix the escaping rules, the em dash and '?' placeholders, duration and day formats, and which
 * rows or groups get problem or open markers.
 */
#include "report/uptime_sections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs one writer call against a fresh HtmlWriter and returns everything it wrote; str() is taken
// from an rvalue, so the writer is not used again afterwards.
template <typename F>
std::string written(F&& write) {
  HtmlWriter w;
  write(w);
  return std::move(w).str();
}

// Dereferences the parse result with no check, so the text must be a valid ISO date-time; every
// caller here passes a literal.
Timestamp at(std::string_view text) {
  return *parse_iso_datetime(text);
}

// A missing first or last time leaves that timestamp unset, which the tables then render as '?' or
// an em dash.
Session session(std::optional<std::string_view> first, std::optional<std::string_view> last,
                std::string end_reason) {
  Session s;
  if (first) s.first_real_timestamp = at(*first);
  if (last) s.last_real_timestamp = at(*last);
  s.end_reason = std::move(end_reason);
  return s;
}

// Builds the anchor the writers emit for a SourceRef; file and text go in unchanged, so callers
// pass them already escaped the way the page shows them.
std::string link(std::string_view file, int line, std::string_view text) {
  return "<a class=\"source-link\" onclick=\"openLogViewer('" + std::string(file) + "', " +
         std::to_string(line) + ")\">" + std::string(text) + "</a>";
}

// Row n pairs the end of session n-1 (shutdown time and reason) with the start of session n (boot
// time, reset reason, and uptime from its first to its last time). The first row has no
// predecessor, so it shows an em dash and an empty reason.
TEST(RestartEvents, EveryRowRule) {
  const std::string head =
      "<h2>Restart Events</h2>\n<div class=\"card\">\n<table>\n<thead><tr><th>#</th>"
      "<th>Shutdown Time</th><th>Shutdown Reason</th><th>Boot Time</th><th>Boot Reason</th>"
      "<th>Uptime</th></tr></thead>\n<tbody>\n";
  const std::string foot = "</tbody>\n</table>\n</div>\n";
  // With no sessions the full table head and foot are still written, around an empty body.
  EXPECT_EQ(written([](HtmlWriter& w) { write_restart_events(w, {}); }), head + foot);

  std::vector<Session> sessions;
  // Armed for reboot: the next row shows its reason in bold, not as a problem.
  sessions.push_back(session("2026-01-01T08:00:00", "2026-01-02T09:30:00", "NX reboot master"));
  sessions.back().reboot_armed = true;
  // This source links the shutdown reason in row 2.
  sessions.back().end_reason_source = SourceRef{"messages.log", 40};
  // Shown linked as row 1's boot reason; the session runs 25 h 30 min, and the uptime keeps only
  // days and hours, so it reads '1d 1h'.
  sessions.back().reset_reason = "Power-on reset";
  sessions.back().reset_reason_source = SourceRef{"messages.log", 2};
  // Power cut without arming: a problem row.
  sessions.push_back(session("2026-01-02T09:35:00", std::nullopt, "AC power cycle"));
  // A file name with an apostrophe and angle brackets: in the onclick argument the apostrophe
  // becomes a backslash plus &#x27; and the brackets become entities.
  sessions.back().end_reason_source = SourceRef{"it's <1>.log", 7};
  // A reset source without a reset reason: row 2 still links the source, with 'n/a' as its text.
  sessions.back().reset_reason_source = SourceRef{"messages.log", 41};
  // Unexpected reboot without a source, and a reason the table shows as it stands.
  sessions.push_back(session(std::nullopt, "2026-01-05T10:00:00", "Unexpected reboot"));
  // An empty reset reason with no source shows as plain 'n/a' in row 3.
  sessions.back().reset_reason = "";
  // Only 30 seconds of uptime, shown as '0m'; this last session's end reason appears in no row,
  // since no session follows it.
  sessions.push_back(session("2026-01-05T10:05:00", "2026-01-05T10:05:30", "unknown"));
  sessions.back().reset_reason = "Watchdog <&>";

  // Rows 3 and 4 are problem rows because the session they close was not armed. Row 4's reason has
  // no link because its session has no end-reason source. Every non-empty shutdown reason here is
  // bold, missing times print '?', and the reset reason is escaped as text.
  EXPECT_EQ(written([&](HtmlWriter& w) { write_restart_events(w, sessions); }),
            head + "<tr><td>1</td><td>\u2014</td><td></td><td>2026-01-01 08:00</td><td>" +
                link("messages.log", 2, "Power-on reset") + "</td><td>1d 1h</td></tr>\n" +
                "<tr><td>2</td><td>2026-01-02 09:30</td><td><strong>" +
                link("messages.log", 40, "NX reboot master") + "</strong></td>" +
                "<td>2026-01-02 09:35</td><td>" + link("messages.log", 41, "n/a") +
                "</td><td>?</td></tr>\n" +
                "<tr class=\"problem-row\"><td>3</td><td>?</td><td><strong>" +
                link("it\\&#x27;s &lt;1&gt;.log", 7, "AC power cycle") + "</strong></td>" +
                "<td>?</td><td>n/a</td><td>?</td></tr>\n" +
                "<tr class=\"problem-row\"><td>4</td><td>2026-01-05 10:00</td><td><strong>"
                "Unexpected reboot</strong></td><td>2026-01-05 10:05</td>"
                "<td>Watchdog &lt;&amp;&gt;</td><td>0m</td></tr>\n" +
                foot);
}

// An armed session is not flagged even when its end reason is 'Unexpected reboot'; the reason
// still keeps its bold markup.
TEST(RestartEvents, ArmedRestartIsNeverAProblem) {
  std::vector<Session> sessions = {
      session("2026-01-01T08:00:00", "2026-01-01T09:00:00", "Unexpected reboot"),
      session("2026-01-01T09:01:00", std::nullopt, "unknown")};
  sessions[0].reboot_armed = true;
  const std::string html = written([&](HtmlWriter& w) { write_restart_events(w, sessions); });
  EXPECT_THAT(html, Not(HasSubstr("problem-row")));
  EXPECT_THAT(html, HasSubstr("<td><strong>Unexpected reboot</strong></td>"));
}

TEST(RebootStatistics, OnlyUnexpectedRebootsWithATimeCount) {
  std::vector<Session> sessions = {
      session("2026-01-01T00:00:00", "2026-01-02T00:00:00", "AC power cycle"),
      session("2026-01-02T00:10:00", std::nullopt, "Unexpected reboot"),
      session("2026-01-03T00:00:00", "2026-01-04T00:00:00", "unknown")};
  // Nothing qualifies yet: the AC power cycle is not an unexpected reboot, and the one unexpected
  // reboot has no last real time, so the section writes nothing at all, heading included.
  EXPECT_EQ(written([&](HtmlWriter& w) { write_reboot_statistics(w, sessions); }), "");

  // One reboot on 01-03 12:00 in a window of three days: MTBF 3.0d, no intervals.
  sessions[2].end_reason = "Unexpected reboot";
  // The window runs from the first session's first time, 01-01 00:00, to the latest last time,
  // 01-04 00:00.
  sessions[2].last_real_timestamp = at("2026-01-03T12:00:00");
  // Adds the boot that follows the reboot; its 'unknown' end does not count.
  sessions.push_back(session("2026-01-03T12:05:00", "2026-01-04T00:00:00", "unknown"));
  const std::string html = written([&](HtmlWriter& w) { write_reboot_statistics(w, sessions); });
  // Compares only the statistics list, up to where the chart starts. The count is styled as
  // critical, and both interval figures are the &#8212; dash because a single reboot has no
  // interval.
  EXPECT_EQ(html.substr(0, html.find("<svg")),
            "<h2>Unexpected Reboot Statistics</h2>\n<div class=\"card\">\n"
            "<dl style=\"display:grid;grid-template-columns:max-content 1fr;gap:0.4rem 2rem;"
            "margin:0 0 1.5rem 0;\">\n"
            "<dt style=\"color:var(--text-secondary);\">Unexpected Reboots</dt>"
            "<dd style=\"margin:0;font-weight:700;color:var(--critical);\">1</dd>\n"
            "<dt style=\"color:var(--text-secondary);\">MTBF</dt>"
            "<dd style=\"margin:0;font-weight:700;\">3.0d</dd>\n"
            "<dt style=\"color:var(--text-secondary);\">Mean Interval</dt>"
            "<dd style=\"margin:0;font-weight:700;\">&#8212;</dd>\n"
            "<dt style=\"color:var(--text-secondary);\">Median Interval</dt>"
            "<dd style=\"margin:0;font-weight:700;\">&#8212;</dd>\n"
            "</dl>\n");
  // The chart: one unlabelled lane with the reboot in the middle of its day.
  EXPECT_THAT(html, HasSubstr("<circle cx=\"445.0\" cy=\"55\" r=\"7\""));
  EXPECT_THAT(html, HasSubstr("<title>Unexpected reboot \u2014 2026-01-03 12:00</title>"));
  // The last 14 characters are the closing svg and card tags, so the chart is the end of the
  // section.
  EXPECT_EQ(html.substr(html.size() - 14), "</svg>\n</div>\n");
}

// The window is 01-01 00:00 to 01-11 00:00, 10 days, and 10 / 2 reboots gives an MTBF of 5.0d. The
// reboots at 01-02 00:00 and 01-05 12:00 give one interval, so mean and median are both 3.5d.
TEST(RebootStatistics, IntervalsWithSeveralReboots) {
  std::vector<Session> sessions = {
      session("2026-01-01T00:00:00", "2026-01-02T00:00:00", "Unexpected reboot"),
      session("2026-01-02T00:05:00", "2026-01-05T12:00:00", "Unexpected reboot"),
      session("2026-01-05T12:05:00", "2026-01-11T00:00:00", "unknown")};
  const std::string html = written([&](HtmlWriter& w) { write_reboot_statistics(w, sessions); });
  // Ten days over two reboots, 3.5 days apart.
  EXPECT_THAT(html, HasSubstr("color:var(--critical);\">2</dd>"));
  EXPECT_THAT(html, HasSubstr("MTBF</dt><dd style=\"margin:0;font-weight:700;\">5.0d</dd>"));
  EXPECT_THAT(html, HasSubstr("Mean Interval</dt><dd style=\"margin:0;font-weight:700;\">3.5d<"));
  EXPECT_THAT(html, HasSubstr("Median Interval</dt><dd style=\"margin:0;font-weight:700;\">3.5d<"));
}

// The interval is 01-01 00:00 to 01-04 08:00, 3 days 8 hours = 3.33 days, printed with one decimal
// as 3.3d. The two reboots get distinct circle positions.
TEST(RebootStatistics, NoFirstRealTimeMeansNoMtbfButIntervalsStay) {
  // No session has a first real time: the window has no start, so MTBF is a dash while the
  // intervals between the reboots (one of 10/3 days) are still shown.
  const std::vector<Session> sessions = {
      session(std::nullopt, "2026-01-01T00:00:00", "Unexpected reboot"),
      session(std::nullopt, "2026-01-04T08:00:00", "Unexpected reboot"),
      session(std::nullopt, "2026-01-09T00:00:00", "unknown")};
  const std::string html = written([&](HtmlWriter& w) { write_reboot_statistics(w, sessions); });
  EXPECT_THAT(html, HasSubstr("MTBF</dt><dd style=\"margin:0;font-weight:700;\">&#8212;</dd>"));
  EXPECT_THAT(html, HasSubstr("Mean Interval</dt><dd style=\"margin:0;font-weight:700;\">3.3d<"));
  EXPECT_THAT(html, HasSubstr("<circle cx=\"49.5\" cy=\"55\""));
  EXPECT_THAT(html, HasSubstr("<circle cx=\"840.5\" cy=\"55\""));
}

// severity_from_label returns an optional, and value() throws std::bad_optional_access for an
// unknown label, so only known labels work here. The category defaults to "board_fault".
TimelineEntry entry(std::string ts, std::string label, std::string severity,
                    std::string category = "board_fault") {
  TimelineEntry e;
  e.timestamp = std::move(ts);
  e.label = std::move(label);
  e.severity = severity_from_label(severity).value();
  e.category = std::move(category);
  return e;
}

// Opens the group for session idx; its timestamp is fixed, so the group order these tests see
// cannot come from time.
TimelineEntry start(std::int64_t idx, std::string label) {
  TimelineEntry e = entry("2026-01-01T00:00:00", std::move(label), "info", "session_start");
  e.session_idx = idx;
  return e;
}

// Even with no entries the callback is told the count, and the section is only the heading plus a
// fixed empty-state paragraph.
TEST(EventTimeline, EmptyTimeline) {
  std::vector<std::string> progress;
  EXPECT_EQ(written([&](HtmlWriter& w) {
              write_event_timeline(w, {}, [&](std::string_view s) { progress.emplace_back(s); });
            }),
            "<h2>Event Timeline</h2>\n<p class=\"timeline-empty\">No significant events "
            "detected.</p>\n");
  EXPECT_THAT(progress, ElementsAre("    Building timeline (0 events)..."));
}

// The summaries of the groups in page order, each with whether it is open.
std::vector<std::string> group_heads(const std::string& html) {
  std::vector<std::string> heads;
  // Visits each '<details' in page order; the +6 skips the '<span>' tag to reach the label, which
  // ends at the next '</span>'.
  for (std::size_t p = html.find("<details"); p != std::string::npos;
       p = html.find("<details", p + 1)) {
    const std::string open_tag = "<details class=\"timeline-session\" open>";
    // A group counts as open only when its tag matches the open form exactly.
    const bool open = html.compare(p, open_tag.size(), open_tag) == 0;
    const std::size_t label = html.find("<span>", p) + 6;
    heads.push_back((open ? "open " : "closed ") +
                    html.substr(label, html.find("</span>", label) - label));
  }
  return heads;
}

// Entries before any start form the pre-session group, which comes first; the sessions then follow
// by session_idx (1, 2, 3), although their starts arrive as 3, 1, 2. A group opens when it holds a
// critical or high entry: 'fault' (high) follows Session 3's start and 'bad one' (critical)
// follows Session 2's, while moderate-only and empty groups stay closed.
TEST(EventTimeline, GroupsBySessionOpenWhenCriticalOrHigh) {
  const std::vector<TimelineEntry> entries = {
      entry("2026-01-01T00:00:00", "before", "moderate"),
      start(2, "Session 3 <b>"),
      entry("2026-01-03T00:00:00", "fault", "high"),
      start(0, "Session 1"),
      start(1, "Session 2"),  // directly after another start: an empty group
      entry("2026-01-02T00:00:00", "low one", "low"),
      entry("2026-01-02T00:00:01", "bad one", "critical"),
  };
  std::vector<std::string> progress;
  const std::string html = written([&](HtmlWriter& w) {
    write_event_timeline(w, entries, [&](std::string_view s) { progress.emplace_back(s); });
  });
  // The count includes the three session-start entries: 7 in all.
  EXPECT_THAT(progress, ElementsAre("    Building timeline (7 events)..."));
  // Session labels are escaped in the summary.
  EXPECT_THAT(group_heads(html), ElementsAre("closed Pre-session Events", "closed Session 1",
                                             "open Session 2", "open Session 3 &lt;b&gt;"));
  // The pre-session group comes first in the timeline container, and its events carry a
  // sev-<severity> class.
  EXPECT_THAT(html, HasSubstr("<h2>Event Timeline</h2>\n<div class=\"timeline\">\n"
                              "<details class=\"timeline-session\">\n<summary><div "
                              "class=\"timeline-session-header\"><span>Pre-session Events</span>"
                              "</div></summary>\n<div class=\"timeline-events\">\n<div "
                              "class=\"timeline-event sev-moderate\">"));
  // Session 1 is followed directly by another start, so its events block is empty.
  EXPECT_THAT(html, HasSubstr("<span>Session 1</span></div></summary>\n"
                              "<div class=\"timeline-events\">\n</div>\n</details>\n"));

  // Without any session start: one group, closed unless a critical or high entry is in it.
  const std::vector<TimelineEntry> quiet = {entry("2026-01-01T00:00:00", "x", "moderate"),
                                            entry("2026-01-01T00:00:00", "y", "info")};
  // Called with no progress callback.
  EXPECT_THAT(group_heads(written([&](HtmlWriter& w) { write_event_timeline(w, quiet, {}); })),
              ElementsAre("closed Pre-session Events"));
}

TEST(EventTimeline, EventLines) {
  // The shown time drops the fractional seconds (08:00:05); the label is escaped and, being
  // critical, carries its severity class.
  TimelineEntry plain = entry("2026-01-15T08:00:05.123000", "Board <fault>", "critical");
  // The link text is 'file:line'; the apostrophe is escaped in the same way as in the restart
  // table.
  plain.source = SourceRef{"a'b.log", 12};
  // 1234 prints as '+1,234' in the suppressed badge.
  plain.coalesced_count = 1234;
  // A session_end entry gets an extra class; a low label, like an info one, has no severity class.
  TimelineEntry end = entry("2026-01-15T09:00:00", "Session ended", "low", "session_end");
  TimelineEntry presync = entry("2026-01-15T09:00:00", "Early", "info");
  presync.estimated = true;
  // Estimated and pre-sync: the time gets a '~' prefix and a fixed title about the hardware clock.
  presync.presync_era = true;
  TimelineEntry shifted = entry("2026-01-15T07:59:00", "Moved", "moderate");
  shifted.estimated = true;
  // For an estimated entry that is not pre-sync, the original timestamp is escaped into the title.
  shifted.original_timestamp = "2071-03-01T00:00:00 <x>";
  TimelineEntry no_original = entry("2026-01-15T07:59:00", "Moved", "high");
  // Estimated with no original timestamp: the title ends right after 'timestamp '.
  no_original.estimated = true;
  TimelineEntry zero = entry("2026-01-15T07:59:00", "Zero", "info");
  // A count of 0 adds no badge, and a non-estimated time has neither '~' nor a title.
  zero.coalesced_count = 0;
  zero.estimated = false;

  // There is no session start here, and the six lines keep their given order rather than time
  // order (09:00 comes before 07:59).
  const std::string html = written([&](HtmlWriter& w) {
    write_event_timeline(w, {plain, end, presync, shifted, no_original, zero}, {});
  });
  const std::string lines[] = {
      "<div class=\"timeline-event sev-critical\"><span class=\"timeline-time\">2026-01-15 "
      "08:00:05</span><span class=\"timeline-label sev-critical\">Board &lt;fault&gt;</span>"
      "<span class=\"timeline-coalesced-badge\">(+1,234 similar suppressed)</span> "
      "<a class=\"source-link timeline-source\" onclick=\"openLogViewer('a\\&#x27;b.log', 12)\">"
      "a&#x27;b.log:12</a></div>\n",
      "<div class=\"timeline-event sev-low timeline-session-end\"><span class=\"timeline-time\">"
      "2026-01-15 09:00:00</span><span class=\"timeline-label\">Session ended</span></div>\n",
      "<div class=\"timeline-event sev-info timeline-estimated\"><span class=\"timeline-time\" "
      "title=\"Pre-sync timestamp (hardware RTC ~2070 era; real time unknown \u2014 occurred "
      "before clock sync)\">~2026-01-15 09:00:00</span><span class=\"timeline-label\">Early"
      "</span></div>\n",
      "<div class=\"timeline-event sev-moderate timeline-estimated\"><span "
      "class=\"timeline-time\" title=\"Estimated from pre-sync timestamp 2071-03-01T00:00:00 "
      "&lt;x&gt;\">~2026-01-15 07:59:00</span><span class=\"timeline-label sev-moderate\">Moved"
      "</span></div>\n",
      "<div class=\"timeline-event sev-high timeline-estimated\"><span class=\"timeline-time\" "
      "title=\"Estimated from pre-sync timestamp \">~2026-01-15 07:59:00</span><span "
      "class=\"timeline-label sev-high\">Moved</span></div>\n",
      "<div class=\"timeline-event sev-info\"><span class=\"timeline-time\">2026-01-15 07:59:00"
      "</span><span class=\"timeline-label\">Zero</span></div>\n",
  };
  // Joined so that the single match also proves the six lines are adjacent and in order.
  std::string all;
  for (const std::string& line : lines) all += line;
  EXPECT_THAT(html, HasSubstr(all));
}

}  // namespace
}  // namespace quorvane
