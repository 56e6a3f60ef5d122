// The report's verdict sections: Findings with their cited lines, BCPU Health, EDID Activity,
// Error Summary and the numbered Recommended Actions derived from the findings.
#pragma once

#include <vector>

#include "core/ordered_map.h"
#include "findings/error_summary.h"
#include "findings/findings.h"
#include "health/board_health.h"
#include "report/html_writer.h"
#include "report/section_markup.h"

namespace quorvane {

// Written when there are findings; its progress line is reported in any case.
void write_findings(HtmlWriter& w, const std::vector<Finding>& findings,
                    const ReportProgress& progress);

// Written when there is board health; its progress line (which also stands for the EDID and
// error sections) is reported in any case. Boards in numeric order: BCPU2 before BCPU10.
void write_bcpu_health(HtmlWriter& w, const OrderedMap<BCPUHealth>& boards,
                       const ReportProgress& progress);

// Written when there are EDID storms or fetch failures.
void write_edid_activity(HtmlWriter& w, const EdidAnalysis& edid);

// Always written.
void write_error_summary(HtmlWriter& w, const ErrorSummary& summary);

// Always written: the actions the findings call for, each once, numbered from 1.
void write_recommended_actions(HtmlWriter& w, const std::vector<Finding>& findings);

}  // namespace quorvane
