#include "fleet/summary_report.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/platform.h"
#include "core/text.h"
#include "findings/reboot_stats.h"
#include "fleet/assets.h"
#include "fleet/system_merging.h"
#include "report/html_writer.h"
#include "report/reboot_chart.h"
#include "report/report.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A count of a record: a whole number from 0; 0 when missing or of any other kind.
std::int64_t count_member(const Json* object, std::string_view key) {
  if (!object) return 0;
  const Json* value = member(*object, key);
  if (!value) return 0;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(u)
               : 0;
  }
  if (value->is_number_integer()) return std::max<std::int64_t>(value->get<std::int64_t>(), 0);
  return 0;
}

// Fleet totals add counts of any size without overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

std::string label_of(const std::string* device, const std::string* host, const Json& record) {
  if (device && host) return *device + " (" + *host + ")";
  if (device) return *device;
  if (host) return *host;
  if (const Json* dir = member(record, "dir_name")) {
    if (dir->is_string()) return dir->get<std::string>();
  }
  return "?";
}

int severity_rank(std::string_view severity) {
  if (severity == "CRITICAL") return 0;
  if (severity == "HIGH") return 1;
  if (severity == "MODERATE") return 2;
  if (severity == "LOW") return 3;
  if (severity == "INFO") return 4;
  return 99;
}

struct FindingView {
  std::string_view severity;
  std::string_view title;
  std::string_view detail;
};

// A record's findings; a finding without a severity reads as "INFO", one without a title or
// detail as empty texts, and an entry that is not an object is passed over.
std::vector<FindingView> findings_of(const Json& record) {
  std::vector<FindingView> out;
  const Json* findings = member(record, "findings");
  if (!findings || !findings->is_array()) return out;
  out.reserve(findings->size());
  for (const Json& f : *findings) {
    if (!f.is_object()) continue;
    FindingView v{"INFO", "", ""};
    if (const std::string* s = text_member(f, "severity")) v.severity = *s;
    if (const std::string* s = text_member(f, "title")) v.title = *s;
    if (const std::string* s = text_member(f, "detail")) v.detail = *s;
    out.push_back(v);
  }
  return out;
}

struct RebootEvent {
  Timestamp ts;
  std::string_view reason;
};

// One merged switcher, with everything the page shows of it.
struct SystemView {
  const Json* record = nullptr;
  const std::string* model = nullptr;
  const std::string* firmware = nullptr;
  const std::string* serial = nullptr;
  std::string label;
  std::int64_t critical = 0, high = 0, moderate = 0;
  std::int64_t sessions = 0, unexpected_restarts = 0, total_errors = 0;
  std::vector<FindingView> findings;
  std::vector<RebootEvent> reboots;
  std::optional<Timestamp> window_start, window_end;
};

std::optional<Timestamp> period_bound(const Json* period, std::string_view key, bool& unreadable) {
  const Json* value = period ? member(*period, key) : nullptr;
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string() && value->get_ref<const std::string&>().empty()) return std::nullopt;
  std::optional<Timestamp> ts;
  if (value->is_string()) ts = parse_iso_datetime(value->get_ref<const std::string&>());
  if (!ts) unreadable = true;
  return ts;
}

SystemView view_of(const MergedSystem& merged) {
  const Json& record = *merged.record;
  SystemView v;
  v.record = &record;
  const auto identity = [&](std::string_view field) {
    for (std::size_t f = 0; f < kIdentityFields.size(); ++f)
      if (kIdentityFields[f] == field) return merged.identity[f];
    return static_cast<const std::string*>(nullptr);
  };
  v.model = identity("model");
  v.firmware = identity("mcpu_version");
  v.serial = identity("serial");
  v.label = label_of(identity("device_name"), identity("hostname"), record);

  const Json* counts = member(record, "finding_counts");
  v.critical = count_member(counts, "CRITICAL");
  v.high = count_member(counts, "HIGH");
  v.moderate = count_member(counts, "MODERATE");
  const Json* sessions = member(record, "sessions");
  v.sessions = count_member(sessions, "count");
  v.unexpected_restarts = count_member(sessions, "unexpected_restarts");
  v.total_errors = count_member(&record, "total_errors");
  v.findings = findings_of(record);

  // Reboot items whose time reads; the others are dropped.
  if (const Json* items = sessions ? member(*sessions, "unexpected_reboot_timestamps") : nullptr;
      items && items->is_array()) {
    for (const Json& item : *items) {
      const std::string* ts_text = text_member(item, "ts");
      const auto ts = ts_text ? parse_iso_datetime(*ts_text) : std::nullopt;
      if (!ts) continue;
      const std::string* reason = text_member(item, "reason");
      v.reboots.push_back({*ts, reason ? std::string_view(*reason) : "Unexpected reboot"});
    }
  }
  // The observation window: both bounds or neither when one of them does not read.
  const Json* period = member(record, "log_period");
  bool unreadable = false;
  v.window_start = period_bound(period, "earliest", unreadable);
  v.window_end = period_bound(period, "latest", unreadable);
  if (unreadable) v.window_start = v.window_end = std::nullopt;
  return v;
}

// One issue that findings of several switchers share: findings whose titles normalise alike.
struct Issue {
  std::string title;
  struct Entry {
    std::size_t system;
    std::string_view severity;
  };
  std::vector<Entry> entries;
  std::size_t last_system = std::numeric_limits<std::size_t>::max();
};

struct CommonIssue {
  const Issue* issue;
  std::string_view worst;
  std::vector<std::string_view> labels;  // different labels, sorted by character code
};

std::vector<CommonIssue> common_issues(const std::vector<SystemView>& systems,
                                       std::vector<Issue>& issues) {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t s = 0; s < systems.size(); ++s) {
    for (const FindingView& f : systems[s].findings) {
      std::string title = normalized_issue_title(f.title);
      auto [it, inserted] = index.try_emplace(std::move(title), issues.size());
      if (inserted) {
        issues.emplace_back();
        issues.back().title = it->first;
      }
      Issue& issue = issues[it->second];
      // Within one switcher only the first finding of a title counts.
      if (issue.last_system == s) continue;
      issue.last_system = s;
      issue.entries.push_back({s, f.severity});
    }
  }
  std::vector<CommonIssue> out;
  for (const Issue& issue : issues) {
    if (issue.entries.size() < 2) continue;
    std::vector<std::string_view> labels;
    labels.reserve(issue.entries.size());
    for (const auto& e : issue.entries) labels.push_back(systems[e.system].label);
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    if (labels.size() < 2) continue;
    std::string_view worst = issue.entries.front().severity;
    for (const auto& e : issue.entries)
      if (severity_rank(e.severity) < severity_rank(worst)) worst = e.severity;
    out.push_back({&issue, worst, std::move(labels)});
  }
  std::stable_sort(out.begin(), out.end(), [](const CommonIssue& a, const CommonIssue& b) {
    return severity_rank(a.issue->entries.front().severity) <
           severity_rank(b.issue->entries.front().severity);
  });
  return out;
}

// A count cell's text: the number, "-" when 0.
std::string count_or_dash(std::int64_t n) {
  return n == 0 ? "-" : std::to_string(n);
}

// The header of a sortable table; each cell sorts by its column.
template <std::size_t N>
void sortable_head(HtmlWriter& w, Markup open_table, Markup sort_call,
                   const std::array<Markup, N>& columns) {
  w.markup(open_table).markup("<thead><tr>");
  for (std::size_t i = 0; i < N; ++i) {
    w.markup("<th style=\"cursor:pointer;user-select:none;\" onclick=\"")
        .markup(sort_call)
        .number(i)
        .markup(")\">")
        .markup(columns[i])
        .markup("<span class=\"sort-ind\"> &#8597;</span></th>");
  }
  w.markup("</tr></thead>\n<tbody>\n");
}

void cell(HtmlWriter& w, std::string_view sort_value, std::string_view text) {
  w.markup("<td").attribute("data-sort-value", sort_value).markup(">").text(text).markup("</td>");
}

void number_cell(HtmlWriter& w, std::int64_t n, std::string_view text) {
  w.markup("<td data-sort-value=\"").number(n).markup("\">").text(text).markup("</td>");
}

void strong_count_cell(HtmlWriter& w, std::int64_t n) {
  w.markup("<td data-sort-value=\"").number(n).markup("\">");
  if (n == 0) {
    w.markup("-");
  } else {
    w.markup("<strong>").number(n).markup("</strong>");
  }
  w.markup("</td>");
}

void problem_row(HtmlWriter& w, bool problem) {
  w.markup(problem ? Markup("<tr class=\"problem-row\">") : Markup("<tr>"));
}

void write_comparison_table(HtmlWriter& w, const std::vector<SystemView>& systems,
                            const std::optional<fs::path>& summary_dir) {
  sortable_head<10>(w, "<table id=\"system-comparison-table\">",
                    "sortTable('system-comparison-table', ",
                    {"System", "Model", "Firmware", "Critical", "High", "Moderate", "Sessions",
                     "Unexp. Restarts", "Errors", "Health"});
  for (const SystemView& s : systems) {
    problem_row(w, s.unexpected_restarts > 0 || s.critical > 0);

    w.markup("<td").attribute("data-sort-value", s.label).markup(">");
    const std::string* report = text_member(*s.record, "report_path");
    if (report && !report->empty()) {
      w.markup("<a")
          .attribute("href", report_link_target(*report, summary_dir))
          .markup(" style=\"color: var(--accent-blue);\">")
          .text(s.label)
          .markup("</a>");
    } else {
      w.text(s.label);
    }
    w.markup("</td>");

    // Sorted by the stored model; shown without the maker's "AMX " prefix.
    const std::string_view model = s.model ? std::string_view(*s.model) : "?";
    std::string_view shown = model;
    if (shown.starts_with("AMX ")) shown.remove_prefix(4);
    cell(w, model, shown);
    const std::string_view firmware = s.firmware ? std::string_view(*s.firmware) : "?";
    cell(w, firmware, "v" + std::string(firmware));

    number_cell(w, s.critical, count_or_dash(s.critical));
    number_cell(w, s.high, count_or_dash(s.high));
    number_cell(w, s.moderate, count_or_dash(s.moderate));
    number_cell(w, s.sessions, std::to_string(s.sessions));
    strong_count_cell(w, s.unexpected_restarts);
    number_cell(w, s.total_errors, with_thousands(s.total_errors));

    if (s.critical > 0) {
      w.markup("<td data-sort-value=\"0\"><span class=\"status-badge badge-critical\">CRITICAL");
    } else if (s.high > 0) {
      w.markup("<td data-sort-value=\"1\"><span class=\"status-badge badge-high\">WARNING");
    } else if (s.moderate > 0) {
      w.markup("<td data-sort-value=\"2\"><span class=\"status-badge badge-moderate\">ATTENTION");
    } else {
      w.markup("<td data-sort-value=\"3\"><span class=\"status-badge badge-ok\">OK");
    }
    w.markup("</span></td></tr>\n");
  }
  w.markup("</tbody>\n</table>\n");
}

// An interval cell of the reboot statistics: "{value}d", the em dash when absent, "-" for a
// switcher without reboots; absent values sort last ascending.
void interval_cell(HtmlWriter& w, std::int64_t count, const std::optional<double>& days) {
  w.markup("<td")
      .attribute("data-sort-value", days ? fixed_decimals(*days, 4) : std::string("99999"))
      .markup(">");
  if (count == 0) {
    w.markup("-");
  } else if (days) {
    w.text(fixed_decimals(*days, 1) + "d");
  } else {
    w.markup("&#8212;");
  }
  w.markup("</td>");
}

void write_reboot_statistics(HtmlWriter& w, const std::vector<SystemView>& systems) {
  sortable_head<6>(
      w, "<table id=\"reboot-stats-table\">", "sortTable('reboot-stats-table', ",
      {"System", "Serial", "Unexpected Reboots", "MTBF", "Mean Interval", "Median Interval"});
  for (const SystemView& s : systems) {
    std::vector<Timestamp> times;
    times.reserve(s.reboots.size());
    for (const RebootEvent& e : s.reboots) times.push_back(e.ts);
    const RebootStats stats = _compute_reboot_stats(std::move(times), s.window_start, s.window_end);

    problem_row(w, stats.count > 0);
    w.markup("<td")
        .attribute("data-sort-value", s.label)
        .markup(
            " style=\"max-width:220px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap;\"")
        .attribute("title", s.label)
        .markup(">")
        .text(s.label)
        .markup("</td>");
    const std::string_view serial = s.serial ? std::string_view(*s.serial) : "\u2014";
    cell(w, serial, serial);
    strong_count_cell(w, stats.count);
    interval_cell(w, stats.count, stats.mtbf_days);
    interval_cell(w, stats.count, stats.mean_days);
    interval_cell(w, stats.count, stats.median_days);
    w.markup("</tr>\n");
  }
  w.markup("</tbody>\n</table>\n");
}

Html reboot_chart_of(const std::vector<SystemView>& systems) {
  std::vector<RebootChartRow> rows;
  rows.reserve(systems.size());
  for (const SystemView& s : systems) {
    RebootChartRow row;
    row.label = s.label;
    row.events.reserve(s.reboots.size());
    for (const RebootEvent& e : s.reboots) row.events.push_back({e.ts, std::string(e.reason)});
    rows.push_back(std::move(row));
  }
  return reboot_chart(rows);
}

void finding_header(HtmlWriter& w, std::string_view severity, std::string_view title) {
  w.markup("<div class=\"finding-header\"><span class=\"status-badge badge-")
      .text(lower(severity))
      .markup("\">")
      .text(severity)
      .markup("</span><span class=\"finding-title\">")
      .text(title)
      .markup("</span></div>");
}

void write_common_issue(HtmlWriter& w, const CommonIssue& c, std::size_t n) {
  w.markup("<div class=\"finding ").text(lower(c.worst)).markup("\">");
  finding_header(w, c.worst, c.issue->title);
  std::string names;
  for (std::size_t i = 0; i < c.labels.size(); ++i) {
    if (i) names += ", ";
    names += c.labels[i];
  }
  w.markup("<p class=\"finding-detail\">Affects ")
      .number(c.labels.size())
      .markup(" of ")
      .number(n)
      .markup(" systems: ")
      .text(names)
      .markup("</p></div>\n");
}

void write_system_detail(HtmlWriter& w, const SystemView& s) {
  std::string counts;
  const auto part = [&](std::int64_t n, char letter) {
    if (n == 0) return;
    if (!counts.empty()) counts += " / ";
    counts += std::to_string(n);
    counts += letter;
  };
  part(s.critical, 'C');
  part(s.high, 'H');
  part(s.moderate, 'M');
  if (counts.empty()) counts = "No issues";
  w.markup("<details class=\"system-detail\"><summary>")
      .text(s.label + " (" + counts + ")")
      .markup("</summary>\n<div class=\"card\">\n");
  for (const FindingView& f : s.findings) {
    w.markup("<div class=\"finding ")
        .text(lower(f.severity))
        .markup("\" style=\"margin-bottom: 0.5rem;\">");
    finding_header(w, f.severity, f.title);
    w.markup("<p class=\"finding-detail\">").text(f.detail).markup("</p></div>\n");
  }
  if (s.findings.empty()) w.markup("<p>No findings.</p>\n");
  w.markup("</div>\n</details>\n");
}

void fleet_stat(HtmlWriter& w, std::int64_t value, Markup colour, Markup label) {
  w.markup("<div class=\"fleet-stat\"><div class=\"fleet-stat-value\"")
      .markup(colour)
      .markup(">")
      .number(value)
      .markup("</div><div class=\"fleet-stat-label\">")
      .markup(label)
      .markup("</div></div>\n");
}

}  // namespace

std::string _system_label(const AnalysisRecord& record) {
  return label_of(present_text(record, "device_name"), present_text(record, "hostname"), record);
}

std::string normalized_issue_title(std::string_view title) {
  // "YYYY-MM-DD HH:MM:SS" with ASCII digits.
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  const auto timestamp_at = [&](std::size_t i) {
    if (title.size() - i < kShape.size()) return false;
    for (std::size_t k = 0; k < kShape.size(); ++k) {
      const char c = title[i + k];
      if (kShape[k] == 'd' ? !is_digit(c) : c != kShape[k]) return false;
    }
    return true;
  };
  std::string dated;
  dated.reserve(title.size());
  for (std::size_t i = 0; i < title.size();) {
    if (timestamp_at(i)) {
      dated += "TIMESTAMP";
      i += kShape.size();
    } else {
      dated += title[i++];
    }
  }
  std::string out;
  out.reserve(dated.size());
  for (std::size_t i = 0; i < dated.size();) {
    if (dated.compare(i, 4, "BCPU") == 0 && i + 4 < dated.size() && is_digit(dated[i + 4])) {
      out += "BCPUx";
      i += 4;
      while (i < dated.size() && is_digit(dated[i])) ++i;
    } else {
      out += dated[i++];
    }
  }
  return out;
}

std::string report_link_target(const std::string& report_path,
                               const std::optional<fs::path>& summary_dir) {
  std::string target = report_path;
  if (summary_dir) {
    std::error_code ec1, ec2;
    const fs::path report =
        fs::absolute(platform::path_from_utf8(report_path), ec1).lexically_normal();
    fs::path dir = fs::absolute(*summary_dir, ec2).lexically_normal();
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    if (!ec1 && !ec2) {
      const fs::path relative = report.lexically_relative(dir);
      if (!relative.empty()) target = platform::utf8_of(relative);
    }
  }
  // A link is a browser's address, not a path: its separator is the slash everywhere. A path
  // on another drive than the summary's, or on a network share ("//server/share/..."), becomes
  // the address of that file.
  std::string scheme;
  if constexpr (platform::kWindows) {
    std::replace(target.begin(), target.end(), '\\', '/');
    if (target.size() >= 3 && is_alpha(target[0]) && target[1] == ':' && target[2] == '/')
      scheme = "file:///";
    else if (target.size() >= 3 && target.starts_with("//") && target[2] != '/')
      scheme = "file:";
  }
  // The target must read as a path whatever the record holds: "javascript:..." or "c:x" as a
  // first component would otherwise be taken for a scheme, and a leading "//" for a host.
  if (scheme.empty() && target.starts_with("//")) {
    const std::size_t slashes = std::min(target.find_first_not_of('/'), target.size());
    target.erase(0, slashes - 1);
  }
  if (scheme.empty() && !target.empty() && target.front() != '/') {
    const std::string_view first = std::string_view(target).substr(0, target.find('/'));
    if (first.find(':') != std::string_view::npos) target.insert(0, "./");
  }
  // Characters that would end the path part of the link, that a browser reads as a separator,
  // or that it drops (control characters anywhere, blanks at either end) are percent-encoded,
  // so the link names exactly this file.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    const bool at_end = i == 0 || i + 1 == target.size();
    if (c == '%' || c == '#' || c == '?' || c == '\\' || c < 0x20 || c == 0x7F ||
        (c == ' ' && at_end)) {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    } else {
      encoded += static_cast<char>(c);
    }
  }
  return scheme + encoded;
}

std::string generate_summary_report(const std::vector<AnalysisRecord>& system_data_list,
                                    const std::optional<fs::path>& summary_dir,
                                    Timestamp generated_at) {
  std::vector<SystemView> systems;
  {
    const auto merged = merge_systems(system_data_list);
    systems.reserve(merged.size());
    for (const MergedSystem& m : merged) systems.push_back(view_of(m));
  }
  const std::size_t n = systems.size();

  std::int64_t critical = 0, high = 0, moderate = 0, restarts = 0;
  bool any_reboot = false;
  for (const SystemView& s : systems) {
    critical = saturating_add(critical, s.critical);
    high = saturating_add(high, s.high);
    moderate = saturating_add(moderate, s.moderate);
    restarts = saturating_add(restarts, s.unexpected_restarts);
    any_reboot = any_reboot || !s.reboots.empty();
  }

  HtmlWriter w;
  w.markup(
       "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
       "<title>DGX Fleet Summary - ")
      .number(n)
      .markup(" Systems</title>\n<style>\n")
      .asset(get_report_css())
      .asset(fleet_assets::summary_css())
      .markup("</style>\n</head>\n<body>\n<div class=\"container\">\n");

  w.markup("<h1>DGX Fleet Summary Report</h1>\n<p class=\"subtitle\">")
      .number(n)
      .markup(" systems analyzed</p>\n");

  Markup status_class = "ok", status_word = "OK";
  if (critical > 0) {
    status_class = "critical", status_word = "CRITICAL";
  } else if (high > 0) {
    status_class = "high", status_word = "WARNING";
  } else if (moderate > 0) {
    status_class = "moderate", status_word = "ATTENTION";
  }
  w.markup("<div class=\"status-banner ")
      .markup(status_class)
      .markup("\"><span class=\"status-badge badge-")
      .markup(status_class)
      .markup("\">")
      .markup(status_word)
      .markup("</span><span>")
      .number(critical)
      .markup(" critical, ")
      .number(high)
      .markup(" high, ")
      .number(moderate)
      .markup(" moderate findings across ")
      .number(n)
      .markup(" systems</span></div>\n");

  w.markup("<h2>Fleet Overview</h2>\n<div class=\"card\">\n<div class=\"fleet-stats\">\n");
  fleet_stat(w, static_cast<std::int64_t>(n), "", "Systems");
  fleet_stat(w, critical, " style=\"color: var(--critical);\"", "Critical");
  fleet_stat(w, high, " style=\"color: var(--high);\"", "High");
  fleet_stat(w, moderate, " style=\"color: var(--moderate);\"", "Moderate");
  fleet_stat(w, restarts, " style=\"color: var(--high);\"", "Unexpected Restarts");
  w.markup("</div>\n</div>\n");

  w.markup("<h2>System Comparison</h2>\n<div class=\"card\">\n");
  write_comparison_table(w, systems, summary_dir);
  w.markup("</div>\n");

  if (any_reboot) {
    w.markup("<h2>Unexpected Reboot Statistics</h2>\n<div class=\"card\">\n");
    write_reboot_statistics(w, systems);
    w.markup("</div>\n");
    const Html chart = reboot_chart_of(systems);
    if (!chart.str().empty()) w.markup("<div class=\"card\">\n").html(chart).markup("\n</div>\n");
  }

  std::vector<Issue> issues;
  const std::vector<CommonIssue> common = common_issues(systems, issues);
  if (!common.empty()) {
    w.markup("<h2>Common Issues Across Systems</h2>\n");
    for (const CommonIssue& c : common) write_common_issue(w, c, n);
  }

  w.markup("<h2>Per-System Details</h2>\n");
  for (const SystemView& s : systems) write_system_detail(w, s);

  w.markup("<div class=\"footer\">Fleet summary generated by quorvane on ")
      .text(plain_form(std::chrono::floor<std::chrono::seconds>(generated_at)))
      .markup("</div>\n</div>\n<script>\n")
      .asset(fleet_assets::summary_js())
      .markup("</script>\n</body>\n</html>\n");
  return std::move(w).str();
}

}  // namespace quorvane
