// Markup pieces shared by the report's sections: headings, tables inside cards, cells, overview
// style items, progress lines and the severity texts.
//
// Every section opens with an h2; a table sits in a card, with one header row in a thead and
// one tr per row in a tbody. Cell texts go through HtmlWriter::text and are escaped there.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "findings/findings.h"
#include "findings/timeline.h"
#include "report/html_writer.h"

namespace quorvane {

using ReportProgress = std::function<void(std::string_view)>;

// Calls progress with message when there is a callback.
inline void report_progress(const ReportProgress& progress, std::string_view message) {
  if (progress) progress(message);
}

// A finding's severity as its upper-case name ("CRITICAL" .. "INFO").
inline std::string_view finding_severity(const Finding& finding) {
  return severity_name(finding.severity);
}
// A timeline entry's severity as its lower-case name ("critical" .. "info").
inline std::string_view entry_severity(const TimelineEntry& entry) {
  return severity_label(entry.severity);
}

// `<h2>{title}</h2>`; with a source link appended after the title when one is given.
void write_h2(HtmlWriter& w, Markup title, const Html& link = {});

// `<div class="card">` and a table whose header row holds the given columns, ready for rows.
void open_card_table(HtmlWriter& w, std::initializer_list<Markup> columns);
// Closes what open_card_table opened.
void close_card_table(HtmlWriter& w);

// `<tr>`, or `<tr class="problem-row">` for a row that shows a problem.
void open_row(HtmlWriter& w, bool problem_row);

// `<td>{text}</td>` and `<td>{n}</td>`.
void text_cell(HtmlWriter& w, std::string_view text);
void number_cell(HtmlWriter& w, std::int64_t n);

// The overview's label and value pair: `<div class="info-item">` with an `info-label` and an
// `info-value` span. open/close bracket a value written by the caller.
void open_item(HtmlWriter& w, Markup label);
void close_item(HtmlWriter& w);
void text_item(HtmlWriter& w, Markup label, std::string_view value);

}  // namespace quorvane
