/*
 * Assembles one system's report page. generate_report hands over to page_around, which writes the
 * head, heading, overview and every section into one writer. Meanwhile a PageLogNames keeps source
 * links in step with the embedded log map. The head text stops exactly where the log map belongs,
 * so the page is kept as head, compressed logs and tail, and the log map is never copied into a
 * string. pieces() lists the three in order, text() joins them and chars() counts characters
 * without joining.
 */
#include "report/report.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "report/assets.h"
#include "report/device_sections.h"
#include "report/embedded_logs.h"
#include "report/html_writer.h"
#include "report/log_names.h"
#include "report/section_markup.h"
#include "report/uptime_sections.h"
#include "report/verdict_sections.h"

namespace quorvane {

namespace {

// word is the badge text; css_class is the suffix of both the banner's and the badge's classes.
struct OverallStatus {
  std::string_view word;
  std::string_view css_class;
  std::string message;
};

// Derived from the findings' severities, most severe first; "INFO" findings count nowhere.
// The banner's class is the severity's lower-case name.
OverallStatus overall_status(const std::vector<Finding>& findings) {
  const SeverityCounts counts = count_by_severity(findings);
  const std::int64_t c = counts.critical, h = counts.high, m = counts.moderate, l = counts.low;
  const auto n = [](std::int64_t v) { return std::to_string(v); };
  // Each message counts its own level and at most the next two below it. For example, 0 critical,
  // 2 high and 3 moderate give "WARNING" with "2 high, 3 moderate findings".
  if (c > 0)
    return {"CRITICAL", severity_label(Severity::critical),
            n(c) + " critical, " + n(h) + " high, " + n(m) + " moderate findings"};
  if (h > 0)
    return {"WARNING", severity_label(Severity::high),
            n(h) + " high, " + n(m) + " moderate findings"};
  if (m > 0)
    return {"ATTENTION", severity_label(Severity::moderate),
            n(m) + " moderate, " + n(l) + " low findings"};
  if (l > 0) return {"OK", severity_label(Severity::low), n(l) + " low severity findings only"};
  // With no counted finding, the banner gets its own "ok" class.
  return {"OK", "ok", "No significant issues detected"};
}

bool non_empty(const std::optional<std::string>& s) {
  return s && !s->empty();
}

// First character upper case, the rest lower case (ASCII letters only).
std::string capitalized(std::string_view s) {
  std::string out = lower(s);
  // ASCII lower to upper case is a shift of 32, so "GOOD" becomes "Good".
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

void write_head(HtmlWriter& w, std::string_view label) {
  w.markup(
       "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
       "<title>DGX Log Analysis - ")
      .text(label)
      .markup("</title>\n<style>\n")
      .asset(get_report_css())
      .asset(report_assets::viewer_css())
      .markup("</style>\n<script data-addition>\n")
      // The viewer comes before the content, so that its links work while the page still loads.
      .asset(report_assets::viewer_js())
      .markup("</script>\n</head>\n");
}

void write_heading(HtmlWriter& w, const AnalysisResults& results, std::string_view label) {
  w.markup("<h1>DGX Switcher Log Analysis \u2014 ")
      .text(label)
      .markup("</h1>\n<p class=\"subtitle\">")
      .text(results.dir_name)
      .markup("</p>\n");
  const OverallStatus status = overall_status(results.findings);
  w.markup("<div class=\"status-banner ")
      .text(status.css_class)
      .markup("\"><span class=\"status-badge badge-")
      .text(status.css_class)
      .markup("\">")
      .text(status.word)
      .markup("</span><span>")
      .text(status.message)
      .markup("</span></div>\n");
}

void write_overview(HtmlWriter& w, const AnalysisResults& results) {
  const SystemInfo& info = results.system_info;
  const ShellConfig& shell = results.shell_config;
  w.markup("<h2>System Overview</h2>\n<div class=\"card\">\n<div class=\"info-grid\">\n");

  if (non_empty(info.mcpu_version)) text_item(w, "MCPU Firmware", "v" + *info.mcpu_version);

  for (const DeviceRecord& device : results.master_data.devices) {
    // Only the first device with port type "Master" is looked at; the loop stops there even when
    // its firmware is empty.
    if (device.port_type != "Master") continue;
    if (!device.firmware.empty()) {
      // "1.2" is shown as "v1.2", while "v1.2" and "V1.2" stay as they are.
      const bool has_v = device.firmware[0] == 'v' || device.firmware[0] == 'V';
      text_item(w, "Master Firmware", has_v ? device.firmware : "v" + device.firmware);
    }
    break;
  }

  if (!info.detected_boards.empty()) {
    open_item(w, "Detected Boards");
    bool first = true;
    for (const std::string& board : info.detected_boards) {
      // Boards are separated by line breaks, with none before the first.
      if (!first) w.markup("<br>");
      first = false;
      // A board whose entry in the board table has a description shows as "board - description";
      // any other board shows only its name.
      const BoardVersion* version = info.boards.find(board);
      if (version && !version->description.empty()) {
        w.text(board + " - " + version->description);
      } else {
        w.text(board);
      }
    }
    close_item(w);
  }

  open_item(w, "Log Files Analyzed");
  w.number(results.log_files.size());
  close_item(w);

  const ObservationWindow window = observation_window(results.sessions);
  // The period is shown only when both ends are known, followed by its length in the form
  // format_duration gives.
  if (window.start && window.end) {
    text_item(w, "Log Period",
              format_timestamp(window.start) + " to " + format_timestamp(window.end) + " (" +
                  format_duration(seconds_between(*window.end, *window.start)) + ")");
  }

  if (results.time_filter) {
    // With only a start the value reads "from ..."; with both ends it reads "from ... until ...";
    // with neither, the item is still written, empty.
    std::string value;
    if (results.time_filter->start) value = "from " + format_timestamp(results.time_filter->start);
    if (results.time_filter->end) {
      if (!value.empty()) value += ' ';
      value += "until " + format_timestamp(results.time_filter->end);
    }
    text_item(w, "Time Filter", value);
  }

  if (non_empty(shell.model)) text_item(w, "Model", *shell.model);
  if (non_empty(shell.serial)) text_item(w, "Serial", *shell.serial);
  if (non_empty(shell.master_ip)) text_item(w, "Master IP", *shell.master_ip);
  if (non_empty(shell.build_date)) text_item(w, "Build Date", *shell.build_date);

  if (shell.power_system) {
    const PowerSystem& power = *shell.power_system;
    // A missing status reads "Unknown", and a missing power figure reads "?".
    const std::string status =
        power.overall_status.empty() ? "Unknown" : capitalized(power.overall_status);
    text_item(w, "Power Status",
              status + " \u2014 " + power.available_power.value_or("?") + " available / " +
                  power.required_power.value_or("?") + " required");
  }

  if (!shell.forced_bcpu_reboots.empty()) {
    std::string joined;
    // Forced reboots are listed comma-separated in their stored order.
    for (std::size_t i = 0; i < shell.forced_bcpu_reboots.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += shell.forced_bcpu_reboots[i];
    }
    text_item(w, "Forced BCPU Reboots on Startup", joined);
  }

  w.markup("</div>\n</div>\n");
}

// The time the page was made, to the second.
void write_footer(HtmlWriter& w, Timestamp generated_at) {
  w.markup("<div class=\"footer\">Report generated by quorvane on ")
      .text(plain_form(std::chrono::floor<std::chrono::seconds>(generated_at)))
      .markup("</div>\n");
}

// The log viewer dialog: hidden until openLogViewer shows it.
void write_log_dialog(HtmlWriter& w) {
  w.markup(
      "<div id=\"log-modal\" class=\"modal-overlay\" onclick=\"closeModalOnOverlay(event)\">\n"
      "<div class=\"modal\">\n"
      "<div class=\"modal-header\"><span class=\"modal-title\" id=\"modal-title\">Log File</span>"
      "<button class=\"modal-close\" onclick=\"closeModal()\">&times;</button></div>\n"
      "<div class=\"modal-content\" id=\"modal-content\"></div>\n"
      "</div>\n</div>\n");
}

}  // namespace

Asset get_report_css() {
  return report_assets::report_css();
}

std::string format_timestamp(std::optional<Timestamp> ts) {
  if (!ts) return "?";
  const CivilTime c = civil_of(*ts);
  char buf[32];
  // Fixed-width, zero-padded fields give "YYYY-MM-DD HH:MM"; seconds are not shown.
  const int len = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day,
                                c.hour, c.minute);
  return std::string(buf, static_cast<std::size_t>(len));
}

std::string format_duration(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds)) return "?";
  const double whole = std::trunc(*seconds);
  // Far beyond any span between two timestamps; also keeps the conversion below defined.
  if (whole < 0 || whole > 1e15) return "?";
  const auto s = static_cast<long long>(whole);
  // Fractions are dropped first: 90,061 s gives "1d 1h", 3,700 s gives "1h 1m", and 59 s gives
  // "0m".
  const long long days = s / 86400;
  const long long hours = s % 86400 / 3600;
  const long long minutes = s % 3600 / 60;
  // Only the two largest units are shown, so minutes disappear once there is a whole day.
  if (days > 0) return std::to_string(days) + "d " + std::to_string(hours) + "h";
  if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
  return std::to_string(minutes) + "m";
}

std::string _report_system_label(const AnalysisResults& results) {
  // Preference order: device name with the eth1 host name in brackets, then device name, host
  // name, directory name and finally "?".
  std::string device = results.device_name.value_or("");
  const std::string* host_entry = results.shell_config.network_config.find("eth1_hostname");
  std::string host = host_entry ? *host_entry : "";
  if (!device.empty() && !host.empty()) return device + " (" + host + ")";
  if (!device.empty()) return device;
  if (!host.empty()) return host;
  if (!results.dir_name.empty()) return results.dir_name;
  return "?";
}

namespace {

// Characters of valid UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t char_count(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < n) {
    // Each byte of the run that ascii_run reports is counted as one character.
    const std::size_t run = ascii_run(s + i, n - i);
    chars += run;
    i += run;
    // Among non-ASCII bytes only lead bytes count: "é" as C3 A9 adds one, since A9 has the top
    // bits 10 of a continuation byte.
    for (; i < n && s[i] >= 0x80; ++i) chars += (s[i] & 0xC0) != 0x80;
  }
  return chars;
}

// Everything of the page but the log map, around it.
ReportPage page_around(const AnalysisResults& results, EmbeddedLogs logs, Timestamp generated_at,
                       const std::function<void(std::string_view)>& progress_callback,
                       const std::optional<std::string>& summary_href) {
  // Links in the sections find the files under the same names as the embedded map.
  const LogNames log_names(results.log_files);
  // Held until return, so every section written below sees these names; its destructor then
  // restores the thread's previous names.
  const PageLogNames links_use(log_names);
  const std::string label = _report_system_label(results);

  HtmlWriter page;
  write_head(page, label);
  page.markup("<body>\n<div class=\"container\">\n");
  // The way back to the fleet summary of the same run.
  if (summary_href) {
    // The summary path goes through the text path and is escaped like every other value.
    page.markup("<p data-addition class=\"fleet-summary-link\"><a href=\"")
        .text(*summary_href)
        .markup("\">&larr; Fleet summary</a></p>\n");
  }
  // Heading, subtitle and the overall status.
  write_heading(page, results, label);
  // What the switcher is and what the logs cover.
  write_overview(page, results);

  // The sections in page order; each decides for itself whether it has anything to show.
  write_power_supplies(page, results.shell_config);
  write_center_board_statistics(page, results.shell_config);
  write_connected_devices(page, results.master_data, results.localinf);
  write_channel_status(page, results.shell_config, results.localinf);
  write_switch_matrix(page, results.shell_config, results.localinf, progress_callback);
  write_restart_events(page, results.sessions);
  write_reboot_statistics(page, results.sessions);
  write_event_timeline(page, results.timeline_events, progress_callback);
  write_findings(page, results.findings, progress_callback);
  write_bcpu_health(page, results.bcpu_health, progress_callback);
  write_edid_activity(page, results.edid_analysis);
  write_error_summary(page, results.error_summary);
  write_recommended_actions(page, results.findings);

  write_footer(page, generated_at);
  page.markup("</div>\n");
  write_log_dialog(page);
  // The head ends mid-statement: the log map's JSON goes here, and the tail begins with the ";"
  // that closes the statement.
  page.markup("<script>\nconst logFilesCompressed = ");

  HtmlWriter script;
  script.markup(";\n")
      .asset(report_assets::viewer_names_js())
      .markup("</script>\n</body>\n</html>\n");
  // Head and tail are moved out of their writers, and the logs are moved through unchanged.
  return ReportPage{std::move(page).str(), std::move(logs), std::move(script).str()};
}

}  // namespace

// Counts characters, not bytes, of the page as text() would join it: head and tail are scanned,
// while the log map is only sized.
std::size_t ReportPage::chars() const {
  // The log map is ASCII.
  return char_count(head) + logs.json_size() + char_count(tail);
}

std::vector<ContentPiece> ReportPage::pieces() const {
  std::vector<ContentPiece> out;
  out.push_back(ContentPiece{head});
  // The log map may add several pieces, some of which point into spilled storage instead of
  // holding text.
  logs.json_pieces(out);
  out.push_back(ContentPiece{tail});
  return out;
}

std::string ReportPage::text() const {
  std::string out;
  // Reserving the exact total avoids regrowing a string that can reach the full size of the log
  // map.
  out.reserve(head.size() + logs.json_size() + tail.size());
  for (const ContentPiece& piece : pieces()) {
    if (piece.spill) {
      // A spilled piece is read back from its store by offset and length.
      out += piece.spill->read(piece.offset, piece.length);
    } else {
      out += piece.text;
    }
  }
  return out;
}

ReportPage generate_report(const AnalysisResults& results, EmbeddedLogs logs,
                           Timestamp generated_at,
                           const std::function<void(std::string_view)>& progress_callback,
                           const std::optional<std::string>& summary_href) {
  // The log files were compressed as they were read; what remains is the page around them.
  if (progress_callback && logs.size() > 0) progress_callback("    Building report HTML...");
  return page_around(results, std::move(logs), generated_at, progress_callback, summary_href);
}

}  // namespace quorvane
