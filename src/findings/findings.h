// Prioritised findings of one log directory.
//
// generate_findings applies nineteen fixed rules to the sessions, board health, EDID analysis,
// I2C cascades, events and shell configuration, and returns findings sorted by severity (a
// stable sort: equal severities keep the order the rules produced them in). Titles are
// compared as text by the report's recommended actions and across switchers by the fleet
// summary, so every title and detail is a fixed sentence.
#pragma once

#include <string>
#include <string_view>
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

struct Finding {
  Severity severity = Severity::info;  // written in its upper-case spelling
  std::string title;                   // one line
  std::string detail;                  // one or more sentences
  // The log lines the finding rests on, in the rule's order; may be empty.
  std::vector<SourceRef> sources;

  bool operator==(const Finding&) const = default;
};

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
