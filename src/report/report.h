// The system report: one self-contained HTML page per analysed log directory, with every log
// file embedded and a viewer that opens them at cited lines. The fleet summary page reuses the
// shared style sheet and the two formatters.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_results.h"
#include "core/timestamp.h"
#include "health/sessions.h"
#include "report/asset.h"
#include "report/embedded_logs.h"

namespace quorvane {

// A page in three parts: the embedded log map, most of the page, stays in the pieces it was
// made in and is written out from them, never joined into one text.
struct ReportPage {
  std::string head;  // everything before the log map
  EmbeddedLogs logs;
  std::string tail;  // everything after it

  // Characters (not bytes) of the whole page.
  std::size_t chars() const;
  // The page's content in order, referring to this page.
  std::vector<ContentPiece> pieces() const;
  // The whole page as one text, for a caller that wants it in memory (tests and tools).
  std::string text() const;
};

// The system report page for one directory: its results and its log files as the embedder
// compressed them while the pipeline read them (see LogEmbedder; without a directory there are
// none). Writes nothing; generated_at is the time the footer shows. Progress lines, without
// line end, go to progress_callback when one is given ("    Building report HTML..." when
// there are log files, then the sections' own); without one the generator is silent.
// summary_href, when given, is the address of the fleet summary written in the same run,
// relative to the page; the page then links back to it above its heading.
ReportPage generate_report(const AnalysisResults& results, EmbeddedLogs logs,
                           Timestamp generated_at,
                           const std::function<void(std::string_view)>& progress_callback = nullptr,
                           const std::optional<std::string>& summary_href = std::nullopt);

// The shared style sheet, without a surrounding style element.
Asset get_report_css();

// "%Y-%m-%d %H:%M" (seconds dropped, not rounded); "?" when absent.
std::string format_timestamp(std::optional<Timestamp> ts);

// A span in seconds as "{d}d {h}h", "{h}h {m}m" or "{m}m", its fraction dropped toward zero;
// "?" when absent, negative (one second or more) or not a number.
std::string format_duration(std::optional<double> seconds);

// "{device} ({host})" when both are known, else the first known of device name, eth1 host
// name and directory name; "?" when none is.
std::string _report_system_label(const AnalysisResults& results);

}  // namespace quorvane
