// Prioritised findings of one log directory.
//
// generate_findings applies nineteen fixed rules to the sessions, board health, EDID analysis,
// I2C cascades, events and shell configuration, and returns findings sorted by severity (a
// stable sort: equal severities keep the order the rules produced them in). Each finding
// carries what it is about as facts (its kind and its subject); its title and detail are
// written once from those facts. The report's recommended actions read the kind and the
// subject; the fleet summary compares titles across switchers as text, so every title and
// detail is a fixed sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/log_event.h"
#include "core/ordered_map.h"
#include "core/severity.h"
#include "core/source_ref.h"
#include "device/shell_output.h"
#include "findings/error_summary.h"
#include "health/board_health.h"
#include "health/i2c_cascades.h"
#include "health/sessions.h"

namespace quorvane {

// What a finding is about: one kind per rule, in the order the rules run.
enum class FindingKind : std::uint8_t {
  reboot_cascade,     // I2C errors right before an intentional reboot
  cascade_failure,    // I2C errors on several boards at once, no reboot under way
  controlled_reboot,  // a reboot the system armed itself
  ac_power_cycle,     // a restart without shutdown, with a power-on reset
  unexpected_reboot,  // a restart without shutdown, with a software reset
  fault_loop,         // a board that keeps faulting and recovering
  edid_storm,         // a port that requests its EDID again and again
  i2c_failures,       // a board with many I2C failures that did not fault
  power_alarms,
  edid_fetch_failures,  // outputs that failed to fetch their EDID more than once
  sd_card_error,
  config_errors,
  ping_timeouts,
  icsp_stack_failures,
  forced_bcpu_reboots,  // boards the shell's start-up commands reboot
  rx_check_failures,
  vic_parse_failures,
  transport_quality_errors,
  cfgvar_timeouts,
};

// The subject of each kind of finding: the facts its title and detail are written from.

// An I2C cascade (reboot_cascade, cascade_failure).
struct CascadeSubject {
  Timestamp time;
  bool real_time = true;           // else the time is the switcher's unsynchronised reading
  std::vector<std::string> bcpus;  // BCPU numbers, in the cascade's order
  std::int64_t events = 0;
  std::optional<std::string> reboot_detail;  // the reboot it came before (reboot_cascade)

  bool operator==(const CascadeSubject&) const = default;
};

// The end of a session (controlled_reboot, ac_power_cycle, unexpected_reboot).
struct SessionEndSubject {
  std::optional<Timestamp> last_real_time;
  std::optional<std::string> reboot_type;  // controlled_reboot

  bool operator==(const SessionEndSubject&) const = default;
};

// One board's health (fault_loop, i2c_failures).
struct BoardSubject {
  std::string board;                  // its name, "BCPU3"
  std::optional<std::string> number;  // its BCPU number, "3"; absent for a name without one
  std::int64_t board_faults = 0;
  OrderedMap<std::int64_t> fault_reasons;  // fault_loop
  std::int64_t recoveries = 0;             // fault_loop
  std::int64_t unavailable = 0;            // fault_loop
  // Mean of the gaps between neighbouring real fault times that lie strictly between 0 and an
  // hour, in seconds; absent when no gap does (fault_loop).
  std::optional<double> mean_fault_gap;
  std::int64_t i2c_failure_events = 0;     // i2c_failures
  std::int64_t status_fetch_failures = 0;  // i2c_failures

  bool operator==(const BoardSubject&) const = default;
};

// One EDID storm (edid_storm).
struct EdidStormSubject {
  std::string bcpu;
  std::string port;
  std::int64_t count = 0;
  double avg_interval = 0.0;  // seconds

  bool operator==(const EdidStormSubject&) const = default;
};

// Events of one type (power_alarms, sd_card_error, ping_timeouts, icsp_stack_failures,
// transport_quality_errors).
struct EventsSubject {
  std::int64_t events = 0;
  std::string first_detail;  // the first event's detail, or empty (power_alarms, sd_card_error)

  bool operator==(const EventsSubject&) const = default;
};

// Counts per item, most first, equal counts in the order met: outputs (edid_fetch_failures),
// boards (rx_check_failures) or ports (vic_parse_failures).
struct TallySubject {
  std::int64_t events = 0;  // vic_parse_failures
  std::vector<std::pair<std::string, std::int64_t>> counts;

  bool operator==(const TallySubject&) const = default;
};

// Configuration errors (config_errors).
struct ConfigErrorsSubject {
  std::int64_t events = 0;
  std::int64_t unique = 0;          // distinct prefixes of their details
  std::vector<std::string> listed;  // the first of those, in character-code order

  bool operator==(const ConfigErrorsSubject&) const = default;
};

// Names: the boards forced to reboot (forced_bcpu_reboots), or the ports in text order
// (cfgvar_timeouts, with its events).
struct NamesSubject {
  std::int64_t events = 0;
  std::vector<std::string> names;

  bool operator==(const NamesSubject&) const = default;
};

using FindingSubject =
    std::variant<CascadeSubject, SessionEndSubject, BoardSubject, EdidStormSubject, EventsSubject,
                 TallySubject, ConfigErrorsSubject, NamesSubject>;

struct Finding {
  Severity severity = Severity::info;  // written in its upper-case spelling
  std::string title;                   // one line
  std::string detail;                  // one or more sentences
  // The log lines the finding rests on, in the rule's order; may be empty.
  std::vector<SourceRef> sources;
  // What the finding is about; title and detail are written from these. A finding built by
  // hand (in tests) that sets only the texts keeps the defaults.
  FindingKind kind = FindingKind::reboot_cascade;
  FindingSubject subject{};

  bool operator==(const Finding&) const = default;
};

// The finding of a kind about a subject, with its severity, title and detail.
Finding make_finding(FindingKind kind, FindingSubject subject, std::vector<SourceRef> sources);

// `sessions` after the time-window filter, `bcpu_health` keyed by board name, `events` the
// same list summarize_errors saw (log-collection events included). `summary` is taken for
// the pipeline's sake; no rule reads it.
std::vector<Finding> generate_findings(
    const std::vector<Session>& sessions, const OrderedMap<BCPUHealth>& bcpu_health,
    const EdidAnalysis& edid, const std::vector<I2CCascade>& cascades, const ErrorSummary& summary,
    const std::vector<LogEvent>& events, const ShellConfig& shell_config);

// Findings per severity.
SeverityCounts count_by_severity(const std::vector<Finding>& findings);

// A date-time as findings write it: "2026-01-15 08:00:00", the fraction dropped.
std::string clock_text(Timestamp ts);

}  // namespace quorvane
