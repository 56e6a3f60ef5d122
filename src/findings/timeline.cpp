#include "findings/timeline.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "findings/char_cut.h"

namespace quorvane {
namespace {

using std::chrono::microseconds;

// The dash between a session's number and its reason.
constexpr std::string_view kDash = " \u2014 ";

// Details longer than this are cut to kDetailKeep characters and "...".
constexpr std::size_t kDetailMax = 120;
constexpr std::size_t kDetailKeep = 117;

// Years of the clock era that large clock adjustments move into real time; earlier years are
// the era the clock starts in at boot, which the boot offsets move.
constexpr int kAdjustedEraMin = 1990;

// A fault/recovery run with more faults than this is folded into a summary entry.
constexpr std::size_t kFaultRunMax = 5;

// Any shift larger than this leaves the years 1 to 9999 from any time within them; larger
// adjustments are clamped to it so that their microseconds fit in 64 bits.
constexpr std::int64_t kMaxShiftSeconds = 400'000'000'000;

enum class LabelKind : std::uint8_t {
  fixed,         // the label text as it stands
  board,         // "{board} " + text
  board_fault,   // "{board} Board Fault", and " (reason {reason})" when it has one
  system_online  // "System {system_num} Online"
};

// What the timeline knows about one event type: how its label is made, its entries'
// severity, the window in seconds within which a burst folds into one entry (0: every event
// gets its own entry), and whether bursts fold separately for each board.
struct TypeRow {
  EventType type;
  LabelKind kind;
  std::string_view label;
  Severity severity;
  std::int64_t coalesce_secs;
  bool per_board;
};

// The event types the timeline shows; all others are left out.
constexpr TypeRow kTypeRows[] = {
    {EventType::reboot_armed, LabelKind::fixed, "Reboot Armed", Severity::moderate, 0, false},
    {EventType::reboot_executed, LabelKind::fixed, "Reboot Executed", Severity::moderate, 0, false},
    {EventType::subsystem_suspended, LabelKind::fixed, "Subsystem Suspended", Severity::high, 0,
     false},
    {EventType::sd_card_error, LabelKind::fixed, "SD Card Error", Severity::high, 0, false},
    {EventType::board_fault, LabelKind::board_fault, "Board Fault", Severity::critical, 60, true},
    {EventType::board_recovery, LabelKind::board, "Board Recovery", Severity::moderate, 60, true},
    {EventType::board_unavailable, LabelKind::board, "Board Unavailable", Severity::high, 60, true},
    {EventType::board_rebooting, LabelKind::board, "Board Rebooting", Severity::high, 60, true},
    {EventType::board_fail_operational, LabelKind::board, "Fail-Operational", Severity::high, 60,
     true},
    {EventType::board_operational, LabelKind::board, "Board Operational", Severity::low, 300, true},
    {EventType::power_alarm, LabelKind::fixed, "Power Alarm", Severity::critical, 60, false},
    {EventType::system_online, LabelKind::system_online, "Online", Severity::low, 60, false},
    {EventType::system_offline, LabelKind::fixed, "System Offline", Severity::moderate, 60, false},
    {EventType::telnet_opened, LabelKind::fixed, "Telnet Session Opened", Severity::info, 60,
     false},
    {EventType::telnet_closed, LabelKind::fixed, "Telnet Session Closed", Severity::info, 60,
     false},
    {EventType::time_adjusted, LabelKind::fixed, "Clock Synchronized", Severity::info, 300, false},
    {EventType::ping_timeout, LabelKind::board, "Ping Timeout", Severity::high, 60, false},
    {EventType::icsp_stack_failure, LabelKind::fixed, "ICSP Stack Failure", Severity::high, 60,
     false},
};

const TypeRow* row_of(EventType type) {
  for (const auto& r : kTypeRows)
    if (r.type == type) return &r;
  return nullptr;
}

std::string detail_or(const LogEvent& ev, Detail key, std::string_view fallback) {
  return std::string(ev.text(key).value_or(fallback));
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// The event's board as labels show it: a bare number gets "BCPU" before it; a board name or
// the "?" of a missing board stays as it is.
std::string board_label(const LogEvent& ev) {
  std::string bcpu = detail_or(ev, Detail::bcpu, "?");
  return all_digits(bcpu) ? "BCPU" + bcpu : bcpu;
}

std::string label_of(const TypeRow& rule, const LogEvent& ev) {
  switch (rule.kind) {
    case LabelKind::fixed:
      return std::string(rule.label);
    case LabelKind::board:
      return board_label(ev) + " " + std::string(rule.label);
    case LabelKind::board_fault: {
      std::string label = board_label(ev) + " " + std::string(rule.label);
      const std::string reason = detail_or(ev, Detail::reason, "");
      if (!reason.empty()) label += " (reason " + reason + ")";
      return label;
    }
    case LabelKind::system_online:
      return "System " + detail_or(ev, Detail::system_num, "?") + " " + std::string(rule.label);
  }
  return {};
}

TimelineEntry entry_from(const TypeRow& rule, const LogEvent& ev) {
  TimelineEntry e;
  e.timestamp = iso_form(ev.timestamp);
  e.label = label_of(rule, ev);
  e.severity = rule.severity;
  e.category = event_type_name(ev.event_type);
  const std::string_view message = ev.message();
  e.detail = char_count(message) > kDetailMax
                 ? std::string(first_chars(message, kDetailKeep)) + "..."
                 : std::string(message);
  if (!ev.filename().empty()) e.source = ev.source();
  return e;
}

// ts moved by an offset; absent when the result leaves the years 1 to 9999. Times and offsets
// are both bounded (see kMaxShiftSeconds), so the sum cannot overflow.
std::optional<Timestamp> offset_time(Timestamp ts, microseconds offset) {
  const Timestamp moved = ts + offset;
  if (moved < min_timestamp() || moved > max_timestamp()) return std::nullopt;
  return moved;
}

struct OffsetPoint {
  Timestamp at;  // raw boot time, or the anchor of a clock adjustment
  microseconds offset;
};

// (raw boot time, real boot time - raw boot time) of every session that has both.
std::vector<OffsetPoint> boot_offsets(const std::vector<Session>& sessions) {
  std::vector<OffsetPoint> out;
  for (const auto& s : sessions) {
    if (s.boot_timestamp_raw && s.boot_timestamp_real)
      out.push_back({*s.boot_timestamp_raw, *s.boot_timestamp_real - *s.boot_timestamp_raw});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const OffsetPoint& a, const OffsetPoint& b) { return a.at < b.at; });
  return out;
}

// (anchor, offset) of every large clock adjustment. The anchor is the time on the old clock
// at which the adjustment was made: the event's time minus the offset when the event was
// logged after the change, or the event's own time when it still carries an old-era stamp.
std::vector<OffsetPoint> large_adjustments(const std::vector<LogEvent>& events) {
  std::vector<OffsetPoint> out;
  for (const auto& ev : events) {
    if (ev.event_type != EventType::time_adjusted) continue;
    const std::optional<std::int64_t> secs = ev.number(Detail::seconds);
    if (!secs || *secs < LARGE_ADJ_THRESHOLD) continue;
    const microseconds offset(std::min(*secs, kMaxShiftSeconds) * 1'000'000);
    const int year = year_of(ev.timestamp);
    std::optional<Timestamp> anchor;
    if (is_real_timestamp(ev.timestamp))
      anchor = offset_time(ev.timestamp, -offset);
    else if (year >= kAdjustedEraMin && year < CLOCK_SYNC_YEAR)
      anchor = ev.timestamp;
    if (anchor) out.push_back({*anchor, offset});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const OffsetPoint& a, const OffsetPoint& b) { return a.at < b.at; });
  return out;
}

// The draft of an event's entry; board entries keep their board beside the label.
TimelineDraft draft_from(const TypeRow& row, const LogEvent& ev) {
  const bool board = row.kind == LabelKind::board || row.kind == LabelKind::board_fault;
  return {entry_from(row, ev), ev.timestamp, board ? board_label(ev) : std::string()};
}

void add_session_entries(const std::vector<Session>& sessions, std::vector<TimelineDraft>& out) {
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const Session& s = sessions[i];
    const std::string number = std::to_string(i + 1);

    const std::optional<Timestamp> start =
        s.boot_timestamp_real
            ? s.boot_timestamp_real
            : (s.boot_timestamp_raw ? s.boot_timestamp_raw : s.first_real_timestamp);
    if (start) {
      std::string reset = s.reset_reason.value_or("unknown");
      const bool after_armed = i > 0 && sessions[i - 1].reboot_armed;
      if (reset == "software reset" || reset == "power-on reset") {
        if (after_armed)
          reset = kEndNxRebootMaster;
        else
          reset = reset == "software reset" ? kEndUnexpectedReboot : kEndAcPowerCycle;
      }
      // The later file's last time is kept, not the maximum, so the span can come out
      // negative; such a session shows no uptime.
      std::string uptime;
      if (s.first_real_timestamp && s.last_real_timestamp &&
          *s.last_real_timestamp >= *s.first_real_timestamp) {
        const std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(
                                      *s.last_real_timestamp - *s.first_real_timestamp)
                                      .count();
        uptime = " (uptime: " + std::to_string(secs / 3600) + "h " +
                 std::to_string(secs % 3600 / 60) + "m)";
      }
      TimelineEntry e;
      e.timestamp = iso_form(*start);
      e.label = "Session " + number + " Start" + std::string(kDash);
      e.label += s.boot_timestamp_raw || s.boot_timestamp_real
                     ? "Reset: " + reset
                     : std::string("already running (boot before logs)");
      e.severity = Severity::info;
      e.category = "session_start";
      e.session_idx = static_cast<std::int64_t>(i);
      e.detail = "Session " + number + " started" + uptime;
      e.source = s.reset_reason_source;
      out.push_back({std::move(e), *start, {}});
    }

    if (s.last_real_timestamp) {
      const std::string reason = s.end_reason.empty() ? "unknown" : s.end_reason;
      TimelineEntry e;
      e.timestamp = iso_form(*s.last_real_timestamp);
      e.label = "Session " + number + " End" + std::string(kDash) + reason;
      e.severity = s.end_reason == kEndUnexpectedReboot || s.end_reason == kEndAcPowerCycle
                       ? Severity::critical
                       : Severity::info;
      e.category = "session_end";
      e.detail = "Session ended: " + reason;
      if (s.reboot_armed) e.source = s.end_reason_source;
      out.push_back({std::move(e), *s.last_real_timestamp, {}});
    }
  }
}

// Bursts of one kind of event (per board for the board types) become one entry that counts
// the repeats. A burst is measured from its first event, the anchor; an event up to the
// window before the anchor (a clock that went back) joins it too, while one further away in
// either direction starts a new entry.
void add_event_entries(const std::vector<LogEvent>& events, std::vector<TimelineDraft>& out) {
  struct Open {
    Timestamp anchor;
    std::size_t index;  // of the open entry in `out`
    std::int64_t suppressed = 0;
  };
  std::map<std::string, Open> open;
  auto close = [&](const Open& o) {
    if (o.suppressed > 0) out[o.index].entry.coalesced_count = o.suppressed;
  };

  for (const auto& ev : events) {
    const TypeRow* row = row_of(ev.event_type);
    if (!row) continue;
    if (row->coalesce_secs == 0) {
      out.push_back(draft_from(*row, ev));
      continue;
    }
    std::string key(event_type_name(ev.event_type));
    if (row->per_board) key += "\n" + detail_or(ev, Detail::bcpu, "");

    auto it = open.find(key);
    if (it != open.end()) {
      const std::int64_t diff = (ev.timestamp - it->second.anchor).count();
      const std::int64_t window = row->coalesce_secs * 1'000'000;
      if (diff >= -window && diff <= window) {
        ++it->second.suppressed;
        continue;
      }
      close(it->second);
    }
    out.push_back(draft_from(*row, ev));
    open[key] = Open{ev.timestamp, out.size() - 1, 0};
  }
  for (const auto& [key, o] : open) close(o);
}

void add_cascade_entries(const std::vector<I2CCascade>& cascades, std::vector<TimelineDraft>& out) {
  for (const auto& c : cascades) {
    if (c.log_collection) continue;
    std::string bcpus;
    for (std::size_t i = 0; i < c.bcpus.size(); ++i) {
      if (i) bcpus += ", ";
      bcpus += c.bcpus[i];
    }
    TimelineEntry e;
    e.timestamp = iso_form(c.timestamp);
    e.label = "I2C Cascade: " + bcpus + " (" + std::to_string(c.count) + " errors)";
    if (c.reboot_related) e.label += std::string(kDash) + "reboot-related";
    e.severity = Severity::critical;
    e.category = "i2c_cascade";
    e.detail = c.reboot_detail ? *c.reboot_detail : "I2C cascade across " + bcpus;
    out.push_back({std::move(e), c.timestamp, {}});
  }
}

// Moves entries stamped by an unset clock to an estimated real time: 1970-era times by the
// offset of the boot they follow, 1990-2019 times by the large clock adjustment that ended
// their era. Pre-sync (2050+) times have no known offset and are only flagged.
void estimate_real_times(std::vector<TimelineDraft>& drafts, const std::vector<OffsetPoint>& boots,
                         const std::vector<OffsetPoint>& adjustments) {
  for (auto& d : drafts) {
    const int year = year_of(d.time);
    if (year >= CLOCK_SYNC_YEAR && year < CLOCK_PRESYNC_ERA_MIN) continue;
    if (year >= CLOCK_PRESYNC_ERA_MIN) {
      d.entry.presync_era = true;
      d.entry.estimated = true;
      continue;
    }
    // Both lists are sorted by time: the point is looked up, not walked to.
    const auto before = [](const OffsetPoint& p, Timestamp t) { return p.at < t; };
    const auto after = [](Timestamp t, const OffsetPoint& p) { return t < p.at; };
    std::optional<microseconds> offset;
    if (year >= kAdjustedEraMin) {
      // The first adjustment made at or after the entry's time, else the last one.
      const auto a = std::lower_bound(adjustments.begin(), adjustments.end(), d.time, before);
      if (a != adjustments.end())
        offset = a->offset;
      else if (!adjustments.empty())
        offset = adjustments.back().offset;
    } else {
      // The last boot at or before the entry's time, else the first one.
      const auto b = std::upper_bound(boots.begin(), boots.end(), d.time, after);
      if (b != boots.begin())
        offset = std::prev(b)->offset;
      else if (!boots.empty())
        offset = boots.front().offset;
    }
    if (!offset) continue;
    const std::optional<Timestamp> moved = offset_time(d.time, *offset);
    if (!moved) continue;
    d.entry.original_timestamp = d.entry.timestamp;
    d.entry.timestamp = iso_form(*moved);
    d.time = *moved;
    d.entry.estimated = true;
  }
}

}  // namespace

std::optional<TimelineEntry> _make_timeline_entry(const LogEvent& event) {
  const TypeRow* row = row_of(event.event_type);
  if (!row) return std::nullopt;
  return entry_from(*row, event);
}

std::vector<TimelineEntry> build_timeline_events(const std::vector<LogEvent>& events,
                                                 const std::vector<Session>& sessions,
                                                 const std::vector<I2CCascade>& cascades) {
  // Offsets from the switcher's clock eras to real time.
  const auto boots = boot_offsets(sessions);
  const auto adjustments = large_adjustments(events);

  // Session starts and ends, then the events, then the cascades.
  std::vector<TimelineDraft> drafts;
  add_session_entries(sessions, drafts);
  add_event_entries(events, drafts);
  add_cascade_entries(cascades, drafts);

  // Estimated real times for entries stamped by an unset clock.
  estimate_real_times(drafts, boots, adjustments);

  // Pre-sync entries first (their times say nothing about order against real ones), then by
  // time; equal keys keep their order of creation.
  // Each draft's time is the time its ISO text shows, and ISO texts sort as their times do,
  // so positions are sorted by time and each draft is moved only once.
  std::vector<std::size_t> order(drafts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&drafts](std::size_t a, std::size_t b) {
    const bool pa = drafts[a].entry.presync_era.value_or(false);
    const bool pb = drafts[b].entry.presync_era.value_or(false);
    if (pa != pb) return pa;
    return drafts[a].time < drafts[b].time;
  });
  std::vector<TimelineDraft> sorted;
  sorted.reserve(drafts.size());
  for (const std::size_t i : order) sorted.push_back(std::move(drafts[i]));
  drafts = std::move(sorted);

  // Long fault/recovery loops of one board.
  drafts = _coalesce_fault_recovery_cycles(std::move(drafts));
  std::vector<TimelineEntry> timeline;
  timeline.reserve(drafts.size());
  for (auto& d : drafts) timeline.push_back(std::move(d.entry));
  return timeline;
}

std::vector<TimelineDraft> _coalesce_fault_recovery_cycles(std::vector<TimelineDraft> drafts) {
  const auto category_is = [](const TimelineDraft& d, std::string_view category) {
    return d.entry.category == category;
  };
  std::vector<TimelineDraft> out;
  out.reserve(drafts.size());
  std::size_t i = 0;
  while (i < drafts.size()) {
    if (!category_is(drafts[i], "board_fault")) {
      out.push_back(std::move(drafts[i]));
      ++i;
      continue;
    }
    const std::string board = drafts[i].board;
    std::size_t end = i + 1;
    std::size_t faults = 1;
    while (end < drafts.size()) {
      const TimelineDraft& d = drafts[end];
      const bool fault = category_is(d, "board_fault");
      if ((!fault && !category_is(d, "board_recovery")) || d.board != board) break;
      if (fault) ++faults;
      ++end;
    }
    if (faults <= kFaultRunMax) {
      for (std::size_t k = i; k < end; ++k) out.push_back(std::move(drafts[k]));
    } else {
      const TimelineDraft& head = drafts[i];
      const TimelineDraft& last = drafts[end - 1];
      const TimelineDraft& middle = drafts[i + (end - i) / 2];
      TimelineDraft summary{{}, middle.time, board};
      summary.entry.timestamp = middle.entry.timestamp;
      summary.entry.label = board + std::string(kDash) + std::to_string(faults) +
                            " fault/recovery cycles (coalesced)";
      summary.entry.severity = Severity::critical;
      summary.entry.category = "board_fault_coalesced";
      summary.entry.detail = std::to_string(faults) + " board fault/recovery cycles from " +
                             head.entry.timestamp + " to " + last.entry.timestamp;
      out.push_back(std::move(drafts[i]));
      out.push_back(std::move(summary));
      out.push_back(std::move(drafts[end - 1]));
    }
    i = end;
  }
  return out;
}

}  // namespace quorvane
