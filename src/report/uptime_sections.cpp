/*
 * Writes the uptime sections into an HtmlWriter from the session list and the timeline. Restart
 * Events walks the sessions in order and pairs each start with the previous session's end. The
 * reboot statistics collect unexpected-reboot times for the stats and the chart. The timeline is
 * split at its session_start entries into collapsible groups.
 */
#include "report/uptime_sections.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "findings/reboot_stats.h"
#include "report/log_names.h"
#include "report/reboot_chart.h"
#include "report/report.h"
#include "report/source_link.h"

namespace quorvane {

namespace {

// Compared with Session::end_reason. A previous session that ended with either reason and was not
// reboot_armed marks its restart row as a problem.
constexpr std::string_view kUnexpectedReboot = "Unexpected reboot";
constexpr std::string_view kAcPowerCycle = "AC power cycle";

// Days to one decimal and "d", or an em dash when there is no value.
void write_days(HtmlWriter& w, const std::optional<double>& days) {
  if (days) {
    w.text(fixed_decimals(*days, 1) + "d");
  } else {
    w.markup("&#8212;");
  }
}

void write_stat(HtmlWriter& w, Markup term, const std::optional<double>& days) {
  w.markup("<dt style=\"color:var(--text-secondary);\">")
      .markup(term)
      .markup("</dt><dd style=\"margin:0;font-weight:700;\">");
  write_days(w, days);
  w.markup("</dd>\n");
}

// One group of the timeline: the session_start entry that heads it (none for the events
// before the first session), the entries that follow it, and whether any of them is critical
// or high.
struct TimelineGroup {
  const TimelineEntry* header = nullptr;
  std::vector<const TimelineEntry*> entries;
  bool has_critical = false;
  bool has_high = false;

  // Groups sort by their header's session index. The pre-session group, and any header without an
  // index, take -1 and so come first.
  std::int64_t order() const { return header && header->session_idx ? *header->session_idx : -1; }
};

// The result points into entries, which must outlive it. Entries before the first session_start
// form the header-less group. session_start entries only head groups and never set has_critical or
// has_high.
std::vector<TimelineGroup> group_by_session(const std::vector<TimelineEntry>& entries) {
  std::vector<TimelineGroup> groups;
  TimelineGroup current;
  const auto keep = [&] {
    // A group with no header and no entries is dropped, so a timeline that opens with
    // session_start gets no empty pre-session group.
    if (current.header || !current.entries.empty()) groups.push_back(std::move(current));
  };
  for (const TimelineEntry& entry : entries) {
    if (entry.category == "session_start") {
      keep();
      current = TimelineGroup{};
      current.header = &entry;
      continue;
    }
    current.entries.push_back(&entry);
    const std::string_view severity = entry_severity(entry);
    if (severity == "critical") current.has_critical = true;
    if (severity == "high") current.has_high = true;
  }
  keep();
  // stable_sort keeps groups with equal order, such as several with -1, in timeline order.
  std::stable_sort(
      groups.begin(), groups.end(),
      [](const TimelineGroup& a, const TimelineGroup& b) { return a.order() < b.order(); });
  return groups;
}

// "YYYY-MM-DD HH:MM:SS" from the ISO text: its date, a blank and its time to the second.
std::string time_text(std::string_view iso) {
  // Takes ten characters for the date and eight from position 11 for the time, skipping the
  // separator at position 10. A text of eleven characters or fewer keeps only the date and the
  // blank.
  std::string out(iso.substr(0, 10));
  out += ' ';
  if (iso.size() > 11) out += iso.substr(11, 8);
  return out;
}

void write_event_line(HtmlWriter& w, const TimelineEntry& entry) {
  const std::string_view severity = entry_severity(entry);
  const bool estimated = entry.estimated.value_or(false);
  w.markup("<div class=\"timeline-event sev-").text(severity);
  if (entry.category == "session_end") w.markup(" timeline-session-end");
  if (estimated) w.markup(" timeline-estimated");
  w.markup("\"><span class=\"timeline-time\"");
  // An estimated time gets a leading ~ and a tooltip. Pre-sync-era entries get a fixed tooltip;
  // others show their original timestamp, escaped through attribute.
  if (estimated) {
    if (entry.presync_era.value_or(false)) {
      w.markup(
          " title=\"Pre-sync timestamp (hardware RTC ~2070 era; real time unknown \u2014 "
          "occurred before clock sync)\">~");
    } else {
      w.attribute("title",
                  "Estimated from pre-sync timestamp " + entry.original_timestamp.value_or(""))
          .markup(">~");
    }
  } else {
    w.markup(">");
  }
  w.text(time_text(entry.timestamp)).markup("</span><span class=\"timeline-label");
  // Only these three severities colour the label, while the event line always carries its own sev-
  // class.
  if (severity == "critical" || severity == "high" || severity == "moderate")
    w.markup(" sev-").text(severity);
  w.markup("\">").text(entry.label).markup("</span>");
  // A coalesced entry shows, with thousands grouping, how many similar events it stands for.
  if (entry.coalesced_count.value_or(0) != 0) {
    w.markup("<span class=\"timeline-coalesced-badge\">(+")
        .text(with_thousands(*entry.coalesced_count))
        .markup(" similar suppressed)</span>");
  }
  if (entry.source) {
    w.markup(" ").html(source_link(
        *entry.source, page_log_name(entry.source->file) + ":" + std::to_string(entry.source->line),
        "timeline-source"));
  }
  w.markup("</div>\n");
}

}  // namespace

void write_restart_events(HtmlWriter& w, const std::vector<Session>& sessions) {
  write_h2(w, "Restart Events");
  open_card_table(w,
                  {"#", "Shutdown Time", "Shutdown Reason", "Boot Time", "Boot Reason", "Uptime"});
  // Row i puts session i-1's shutdown beside session i's boot. The first row has no previous
  // session, so its shutdown time is a dash and its reason is empty.
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const Session& s = sessions[i];
    const Session* previous = i > 0 ? &sessions[i - 1] : nullptr;
    const std::string_view reason = previous ? std::string_view(previous->end_reason) : "";
    const bool armed = previous && previous->reboot_armed;
    // An armed reboot is never marked unexpected, even when its reason is one of the two above.
    const bool unexpected = !armed && (reason == kUnexpectedReboot || reason == kAcPowerCycle);

    open_row(w, unexpected);
    w.markup("<td>").number(i + 1).markup("</td>");
    text_cell(w, previous ? format_timestamp(previous->last_real_timestamp) : "\u2014");

    w.markup("<td>");
    if (armed || unexpected) w.markup("<strong>");
    if (previous && previous->end_reason_source && !reason.empty()) {
      w.html(source_link(*previous->end_reason_source, reason));
    } else {
      w.text(reason);
    }
    if (armed || unexpected) w.markup("</strong>");
    w.markup("</td>");

    text_cell(w, format_timestamp(s.first_real_timestamp));
    const std::string_view boot_reason =
        s.reset_reason && !s.reset_reason->empty() ? std::string_view(*s.reset_reason) : "n/a";
    w.markup("<td>");
    if (s.reset_reason_source) {
      w.html(source_link(*s.reset_reason_source, boot_reason));
    } else {
      w.text(boot_reason);
    }
    w.markup("</td>");

    // Uptime is the last real time minus the first. For example, 12600 seconds is shown as "3h
    // 30m". If either time is missing the value stays absent and is shown as ?.
    std::optional<double> uptime;
    if (s.first_real_timestamp && s.last_real_timestamp)
      uptime = seconds_between(*s.last_real_timestamp, *s.first_real_timestamp);
    text_cell(w, format_duration(uptime));
    w.markup("</tr>\n");
  }
  close_card_table(w);
}

void write_reboot_statistics(HtmlWriter& w, const std::vector<Session>& sessions) {
  std::vector<Timestamp> reboots;
  // Only "Unexpected reboot" counts here, not AC power cycle, and only for sessions with a last
  // real time.
  for (const Session& s : sessions)
    if (s.end_reason == kUnexpectedReboot && s.last_real_timestamp)
      reboots.push_back(*s.last_real_timestamp);
  if (reboots.empty()) return;

  const ObservationWindow window = observation_window(sessions);
  const RebootStats stats = _compute_reboot_stats(reboots, window.start, window.end);
  RebootChartRow row;
  // The chart gets a single row whose events are the reboot times, each labelled Unexpected
  // reboot.
  for (const Timestamp& t : reboots) row.events.push_back({t, std::string(kUnexpectedReboot)});

  write_h2(w, "Unexpected Reboot Statistics");
  w.markup(
       "<div class=\"card\">\n<dl style=\"display:grid;grid-template-columns:max-content 1fr;"
       "gap:0.4rem 2rem;margin:0 0 1.5rem 0;\">\n"
       "<dt style=\"color:var(--text-secondary);\">Unexpected Reboots</dt>"
       "<dd style=\"margin:0;font-weight:700;color:var(--critical);\">")
      .number(stats.count)
      .markup("</dd>\n");
  write_stat(w, "MTBF", stats.mtbf_days);
  write_stat(w, "Mean Interval", stats.mean_days);
  write_stat(w, "Median Interval", stats.median_days);
  w.markup("</dl>\n").html(reboot_chart({row})).markup("\n</div>\n");
}

void write_event_timeline(HtmlWriter& w, const std::vector<TimelineEntry>& entries,
                          const ReportProgress& progress) {
  // The progress line goes out first, even when there are no entries.
  report_progress(progress,
                  "    Building timeline (" + std::to_string(entries.size()) + " events)...");
  write_h2(w, "Event Timeline");
  if (entries.empty()) {
    w.markup("<p class=\"timeline-empty\">No significant events detected.</p>\n");
    return;
  }
  w.markup("<div class=\"timeline\">\n");
  for (const TimelineGroup& group : group_by_session(entries)) {
    // Groups holding a critical or high entry start expanded; the others start collapsed.
    if (group.has_critical || group.has_high) {
      w.markup("<details class=\"timeline-session\" open>\n");
    } else {
      w.markup("<details class=\"timeline-session\">\n");
    }
    w.markup("<summary><div class=\"timeline-session-header\"><span>");
    if (group.header) {
      w.text(group.header->label);
    } else {
      w.markup("Pre-session Events");
    }
    w.markup("</span></div></summary>\n<div class=\"timeline-events\">\n");
    for (const TimelineEntry* entry : group.entries) write_event_line(w, *entry);
    w.markup("</div>\n</details>\n");
  }
  w.markup("</div>\n");
}

}  // namespace quorvane
