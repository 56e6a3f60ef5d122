/*
 * Writes the verdict sections: findings with their source links, the BCPU health table, EDID
 * activity, the error summary and the numbered recommended actions. Each section reads the
 * analysis structures and writes through HtmlWriter and the shared section pieces. Sections taking
 * a progress callback report before checking their data, so the line appears even when they write
 * nothing. Ordered tables sort vectors of pointers into the source maps, which are left as they
 * are.
 */
#include "report/verdict_sections.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/text.h"
#include "report/log_names.h"
#include "report/source_link.h"

namespace quorvane {

namespace {

// The digits of the first "BCPU" that is directly followed by a digit; absent without one.
std::optional<std::string_view> bcpu_digits(std::string_view text) {
  // Each miss moves the search one character on, so "BCPUx BCPU12" skips the first hit and yields
  // "12".
  for (std::size_t at = text.find("BCPU"); at != std::string_view::npos;
       at = text.find("BCPU", at + 1)) {
    std::size_t end = at + 4;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end > at + 4) return text.substr(at + 4, end - at - 4);
  }
  return std::nullopt;
}

// A board's place in the health table: its number as a whole number, of any length, with 99
// for a name without one. Compared by length and then digit by digit once leading zeros are
// gone, so no number is too long to order.
std::string_view board_order_key(std::string_view name) {
  // Leading zeros are stripped but one digit is kept: "BCPU007" keys as "7", "BCPU0" as "0", and a
  // name without a number as "99". The view points into name or into the literal.
  std::string_view digits = bcpu_digits(name).value_or("99");
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

bool numerically_less(std::string_view a, std::string_view b) {
  // With leading zeros gone, fewer digits means a smaller number, so "9" comes before "10". Keys
  // of equal length compare as text, which for digits is numeric order.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

void count_cell(HtmlWriter& w, std::int64_t n) {
  if (n == 0) {
    text_cell(w, "-");
  } else {
    number_cell(w, n);
  }
}

std::string_view or_dash(const std::optional<std::string>& value) {
  return value && !value->empty() ? std::string_view(*value) : "-";
}

// The numbered list of actions: each title is written once, in the order first called for.
class ActionList {
 public:
  explicit ActionList(HtmlWriter& w) : w_(w) {}

  void add(const std::string& title, Markup text) {
    // A title already written returns here without using up a number, so the numbering has no
    // gaps.
    if (!written_.insert(title).second) return;
    w_.markup("<li><span class=\"action-number\">")
        .number(next_)
        .markup("</span><strong>")
        .text(title)
        .markup("</strong>")
        .markup(text)
        .markup("</li>\n");
    ++next_;
  }
  bool empty() const { return written_.empty(); }

 private:
  HtmlWriter& w_;
  std::set<std::string, std::less<>> written_;
  std::int64_t next_ = 1;
};

}  // namespace

void write_findings(HtmlWriter& w, const std::vector<Finding>& findings,
                    const ReportProgress& progress) {
  // The progress line is sent even when there are no findings; the heading is not.
  report_progress(progress, "    Building findings (" + std::to_string(findings.size()) + ")...");
  if (findings.empty()) return;
  write_h2(w, "Findings");
  for (const Finding& finding : findings) {
    const std::string_view severity = finding_severity(finding);
    // The lower-case severity is used both as the finding's class and in its badge- class.
    const std::string css = lower(severity);
    w.markup("<div class=\"finding ")
        .text(css)
        .markup("\">\n<div class=\"finding-header\"><span class=\"status-badge badge-")
        .text(css)
        .markup("\">")
        .text(severity)
        .markup("</span><span class=\"finding-title\">")
        .text(finding.title)
        .markup("</span></div>\n<p class=\"finding-detail\">")
        .text(finding.detail)
        .markup("</p>\n");
    if (!finding.sources.empty()) {
      w.markup("<details class=\"finding-sources\"><summary>Source locations (")
          .number(finding.sources.size());
      // The singular wording is used only for exactly one source.
      if (finding.sources.size() == 1) {
        w.markup(" occurrence)</summary>\n<ul>\n");
      } else {
        w.markup(" occurrences)</summary>\n<ul>\n");
      }
      for (const SourceRef& source : finding.sources) {
        w.markup("<li>")
            .html(source_link(
                source, page_log_name(source.file) + " (line " + std::to_string(source.line) + ")"))
            .markup("</li>\n");
      }
      w.markup("</ul>\n</details>\n");
    }
    w.markup("</div>\n");
  }
}

void write_bcpu_health(HtmlWriter& w, const OrderedMap<BCPUHealth>& boards,
                       const ReportProgress& progress) {
  report_progress(progress, "    Building BCPU health, EDID, and error summary...");
  if (boards.empty()) return;
  std::vector<const std::pair<std::string, BCPUHealth>*> ordered;
  // Pointers are sorted instead of the map itself, so the boards map keeps its own order.
  ordered.reserve(boards.size());
  for (const auto& board : boards) ordered.push_back(&board);
  // stable_sort keeps map order for boards with equal keys, such as BCPU1 and BCPU01. The same
  // holds for boards without a number, which share 99 and so land after BCPU98 and before BCPU100.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    return numerically_less(board_order_key(a->first), board_order_key(b->first));
  });

  write_h2(w, "BCPU Health");
  open_card_table(w, {"BCPU", "Type", "Firmware", "I2C Failures", "Board Faults", "Recoveries",
                      "Status Fetch Fails", "RX Check Fails", "Unavailable"});
  for (const auto* board : ordered) {
    const BCPUHealth& health = board->second;
    // A board is flagged at three or more board faults, or at five or more I2C failure events.
    open_row(w, health.board_faults >= 3 || health.i2c_failure_events >= 5);
    text_cell(w, board->first);
    text_cell(w, or_dash(health.board_type));
    text_cell(w, or_dash(health.firmware_version));
    count_cell(w, health.i2c_failure_events);
    count_cell(w, health.board_faults);
    count_cell(w, health.recoveries);
    count_cell(w, health.status_fetch_failures);
    count_cell(w, health.rx_check_failures);
    count_cell(w, health.unavailable_count);
    w.markup("</tr>\n");
  }
  close_card_table(w);
}

void write_edid_activity(HtmlWriter& w, const EdidAnalysis& edid) {
  // With neither storms nor fetch failures, the section writes nothing, not even its heading.
  if (edid.storms.empty() && edid.fetch_fails.empty()) return;
  write_h2(w, "EDID Activity");
  if (!edid.storms.empty()) {
    w.markup("<h3>Excessive EDID Requests</h3>\n");
    open_card_table(w, {"BCPU", "Port", "Event Count", "Avg Interval"});
    for (const EdidStorm& storm : edid.storms) {
      w.markup("<tr>");
      text_cell(w, "BCPU" + storm.bcpu);
      text_cell(w, storm.port);
      text_cell(w, with_thousands(storm.count));
      text_cell(w, fixed_decimals(storm.avg_interval, 1) + "s");
      w.markup("</tr>\n");
    }
    close_card_table(w);
  }
  if (!edid.fetch_fails.empty()) {
    std::vector<const std::pair<std::string, std::int64_t>*> outputs;
    outputs.reserve(edid.fetch_fails.size());
    for (const auto& entry : edid.fetch_fails) outputs.push_back(&entry);
    // Outputs are ordered by name as text, so "10" sorts before "2".
    std::stable_sort(outputs.begin(), outputs.end(),
                     [](const auto* a, const auto* b) { return a->first < b->first; });
    w.markup(
        "<h3>EDID Fetch Failures</h3>\n<div class=\"card\">\n<ul style=\"list-style: none;\">\n");
    for (const auto* output : outputs) {
      w.markup("<li>Output ")
          .text(output->first)
          .markup(": ")
          .number(output->second)
          .markup(" failures</li>\n");
    }
    w.markup("</ul>\n</div>\n");
  }
}

void write_error_summary(HtmlWriter& w, const ErrorSummary& summary) {
  // This section is always written, even when every count is zero.
  write_h2(w, "Error Summary");
  w.markup("<div class=\"card\">\n<div class=\"info-grid\">\n");
  text_item(w, "Total ERROR messages", with_thousands(summary.total_errors));
  text_item(w, "Total WARN messages", with_thousands(summary.total_warns));
  text_item(w, "EDID cleared events (excluded)", with_thousands(summary.edid_cleared_count));
  w.markup("</div>\n</div>\n");

  if (!summary.errors_by_module.empty()) {
    std::vector<const std::pair<std::string, std::int64_t>*> modules;
    modules.reserve(summary.errors_by_module.size());
    for (const auto& entry : summary.errors_by_module) modules.push_back(&entry);
    // Modules are sorted by count, highest first; stable_sort keeps map order among equal counts.
    std::stable_sort(modules.begin(), modules.end(),
                     [](const auto* a, const auto* b) { return a->second > b->second; });
    w.markup("<h3>Errors by Module</h3>\n");
    open_card_table(w, {"Module", "Count"});
    for (const auto* module : modules) {
      w.markup("<tr>");
      text_cell(w, module->first);
      text_cell(w, with_thousands(module->second));
      w.markup("</tr>\n");
    }
    close_card_table(w);
  }

  if (!summary.unique_errors.empty()) {
    w.markup("<h3>Top Error Messages</h3>\n");
    open_card_table(w, {"Message", "Count"});
    std::size_t shown = 0;
    for (const auto& [message, count] : summary.unique_errors) {
      // The post-increment lets the first 15 messages through, in the container's own order, and
      // stops at the 16th.
      if (shown++ == 15) break;
      w.markup("<tr>");
      text_cell(w, message);
      text_cell(w, with_thousands(count));
      w.markup("</tr>\n");
    }
    close_card_table(w);
  }
}

void write_recommended_actions(HtmlWriter& w, const std::vector<Finding>& findings) {
  write_h2(w, "Recommended Actions");
  w.markup("<div class=\"card\">\n<ul class=\"action-list\">\n");
  // ActionList numbers items as they are first added. Actions from findings therefore come first,
  // in finding order, followed by the SD card and EDID actions.
  ActionList actions(w);
  // of_kind builds a predicate for std::any_of that matches a single kind.
  const auto of_kind = [](FindingKind kind) {
    return [kind](const Finding& f) { return f.kind == kind; };
  };

  for (const Finding& f : findings) {
    switch (f.kind) {
      case FindingKind::fault_loop:
        // Only critical fault loops on a numbered board produce an action. The title carries the
        // number, so each board gets its own action and repeated findings for one board collapse
        // into one.
        if (f.severity != Severity::critical) break;
        // A board without a BCPU number cannot be named in the action.
        if (const auto* board = std::get_if<BoardSubject>(&f.subject); board && board->number)
          actions.add("Reseat or swap BCPU" + *board->number + " card",
                      ". If the fault/recovery loop continues after reseating, swap with another "
                      "card to isolate whether the issue follows the card or the slot.");
        break;
      case FindingKind::cascade_failure:
        // Only critical cascade failures count here, and a second one adds nothing because the
        // title is fixed.
        if (f.severity != Severity::critical) break;
        actions.add("Investigate I2C backplane",
                    ". Multiple BCPUs losing I2C communication simultaneously suggests a "
                    "backplane bus issue. Inspect card slot contacts for corrosion or damage.");
        break;
      case FindingKind::power_alarms:
        // Power alarms need exactly high severity; critical ones produce no action here.
        if (f.severity != Severity::high) break;
        actions.add("Check power supply modules",
                    ". Power alarm events detected - verify all power supply slots are populated "
                    "and functioning.");
        break;
      default:
        break;
    }
  }

  // These two actions depend only on a finding of the kind existing, whatever its severity.
  if (std::any_of(findings.begin(), findings.end(), of_kind(FindingKind::sd_card_error))) {
    actions.add("Replace or reformat external SD card",
                ". The backup partition is missing on every boot.");
  }

  if (std::any_of(findings.begin(), findings.end(), of_kind(FindingKind::edid_fetch_failures))) {
    actions.add("Check outputs with EDID fetch failures",
                ". Repeated EDID fetch failures on multiple outputs - check downstream devices "
                "and cables.");
  }

  // When no action was added, a single placeholder item keeps the list from being empty.
  if (actions.empty()) w.markup("<li>No specific actions required based on the analysis.</li>\n");
  w.markup("</ul>\n</div>\n");
}

}  // namespace quorvane
