// The event timeline of one log directory.
//
// Session starts and ends, board faults and recoveries, power alarms, reboots, clock
// adjustments, Telnet logins and I2C cascades, in chronological order. Bursts of one kind of
// event are folded into one entry with a count of the repeats, long fault/recovery loops of
// one board into a summary entry, and entries stamped by the switcher's unset clock are moved
// to an estimated real time where an offset is known. Entries are written unchanged into the
// analysis record, so each is a plain record whose members are its JSON keys in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/log_event.h"
#include "core/severity.h"
#include "core/source_ref.h"
#include "health/i2c_cascades.h"
#include "health/sessions.h"

namespace quorvane {

// Clock adjustments of at least this many seconds set a clock that ran in an earlier era.
inline constexpr std::int64_t LARGE_ADJ_THRESHOLD = 700'000'000;

// Members in the order of the record's keys. The optional members are present only when set.
struct TimelineEntry {
  std::string timestamp;  // ISO form, possibly an estimate
  std::string label;
  Severity severity = Severity::info;  // written in its lower-case spelling
  // The event type, or "session_start", "session_end", "i2c_cascade", "board_fault_coalesced".
  std::string category;
  // Only on "session_start" entries: the 0-based index of the session.
  std::optional<std::int64_t> session_idx;
  std::string detail;
  std::optional<SourceRef> source;  // absent is written as null
  // Number of later events folded into this entry; only when above 0.
  std::optional<std::int64_t> coalesced_count;
  // The time lies in the unsynchronised-clock era (2050 and later) and was not shifted.
  std::optional<bool> presync_era;
  // The unshifted time, when `timestamp` was shifted.
  std::optional<std::string> original_timestamp;
  // `timestamp` is not a real clock reading (shifted, or pre-sync era).
  std::optional<bool> estimated;

  bool operator==(const TimelineEntry&) const = default;
};

// The timeline in its final order. `events` is every event of the directory in pipeline
// order, `sessions` the sessions after the time-window filter.
std::vector<TimelineEntry> build_timeline_events(const std::vector<LogEvent>& events,
                                                 const std::vector<Session>& sessions,
                                                 const std::vector<I2CCascade>& cascades);

// One entry from one event by the per-type table (label, severity, cut message); absent for
// an event type that the timeline leaves out.
std::optional<TimelineEntry> _make_timeline_entry(const LogEvent& event);

// An entry on its way into the timeline: the time its `timestamp` text holds, and for the
// board types the board as its label names it (empty for other entries).
struct TimelineDraft {
  TimelineEntry entry;
  Timestamp time;
  std::string board;
};

// A new list in which each uninterrupted run of one board's fault and recovery entries that
// holds six or more faults is folded into its first entry, a summary entry and its last entry.
std::vector<TimelineDraft> _coalesce_fault_recovery_cycles(std::vector<TimelineDraft> drafts);

}  // namespace quorvane
