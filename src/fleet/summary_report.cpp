#include "fleet/summary_report.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/platform.h"
#include "core/severity.h"
#include "core/text.h"
#include "findings/reboot_stats.h"
#include "fleet/assets.h"
#include "fleet/record_shape.h"
#include "fleet/system_merging.h"
#include "report/html_writer.h"
#include "report/reboot_chart.h"
#include "report/report.h"
#include "report/script_json.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Fleet totals add counts of any size without overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

std::string label_of(const std::string* device, const std::string* host,
                     const std::string* dir_name) {
  if (device && host) return *device + " (" + *host + ")";
  if (device) return *device;
  if (host) return *host;
  if (dir_name) return *dir_name;
  return "?";
}

// The rank of a finding's severity as a record spells it; a spelling no finding has ranks
// after every severity.
int severity_rank(std::string_view severity) {
  const std::optional<Severity> s = severity_from_name(severity);
  return s ? quorvane::severity_rank(*s) : static_cast<int>(kSeverityCount);
}

// One merged switcher, with everything the page shows of it.
struct SystemView {
  const SummaryRecord* record = nullptr;
  const std::string* model = nullptr;
  const std::string* firmware = nullptr;
  const std::string* serial = nullptr;
  std::string label;
  // The link to the switcher's report, when the record names one.
  std::optional<std::string> href;
};

SystemView view_of(const MergedSystem& merged) {
  SystemView v;
  v.record = merged.record;
  const auto identity = [&](std::string_view field) {
    for (std::size_t f = 0; f < kIdentityFields.size(); ++f)
      if (kIdentityFields[f] == field) return merged.identity[f];
    return static_cast<const std::string*>(nullptr);
  };
  v.model = identity("model");
  v.firmware = identity("mcpu_version");
  v.serial = identity("serial");
  const auto& dir = merged.record->dir_name;
  v.label = label_of(identity("device_name"), identity("hostname"), dir ? &*dir : nullptr);
  return v;
}

// One issue that findings of several switchers share: findings whose titles normalise alike.
struct Issue {
  std::string_view title;  // the key of the issue's entry in the index of titles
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

// The issues by normalised title, in order of first appearance; each title is held once, as
// the key of the index.
struct IssueTable {
  std::unordered_map<std::string, std::size_t> index;
  std::vector<Issue> issues;
};

std::vector<CommonIssue> common_issues(const std::vector<SystemView>& systems, IssueTable& table) {
  // An issue needs two switchers of different labels.
  if (systems.size() < 2) return {};
  auto& [index, issues] = table;
  for (std::size_t s = 0; s < systems.size(); ++s) {
    const FindingTexts& findings = systems[s].record->findings;
    for (std::size_t i = 0; i < findings.size(); ++i) {
      const FindingView f = findings[i];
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

// The page as it is made: the writer's text is cut into pieces of about kPieceBytes, and with a
// spill folder, the pieces beyond kHeldBytes go to a spill file there, so that a page of any
// size (one line per finding) is never held whole in memory.
class PagePieces {
 public:
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
  static constexpr std::size_t kHeldBytes = std::size_t{32} << 20;

  explicit PagePieces(const std::optional<fs::path>& spill_dir) : spill_dir_(spill_dir) {}

  HtmlWriter w;

  // Called between the page's elements: a writer holding a piece's worth becomes a piece.
  void cut() {
    if (w.size() >= kPieceBytes) take();
  }

  SummaryPage finish() && {
    take();
    return std::move(page_);
  }

  // Text of the page's own script made by this file (script_data below: pure ASCII, every
  // character that could end the script element or a string escaped), placed as it stands
  // after what the writer holds.
  void script_text(std::string text) {
    take();
    store(std::move(text));
  }

 private:
  void take() {
    std::string text = std::move(w).str();
    w = HtmlWriter();
    store(std::move(text));
  }

  void store(std::string text) {
    if (text.empty()) return;
    if (spill_dir_ && held_ + text.size() > kHeldBytes) {
      if (!page_.spill) page_.spill = std::make_shared<SpillFile>(*spill_dir_);
      const std::uint64_t at = page_.spill->append(text);
      page_.parts.push_back({{}, at, text.size()});
    } else {
      held_ += text.size();
      page_.parts.push_back({std::move(text), 0, 0});
    }
  }

  std::optional<fs::path> spill_dir_;
  std::size_t held_ = 0;
  SummaryPage page_;
};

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

void write_comparison_table(PagePieces& page, const std::vector<SystemView>& systems) {
  HtmlWriter& w = page.w;
  sortable_head<10>(w, "<table id=\"system-comparison-table\">",
                    "sortTable('system-comparison-table', ",
                    {"System", "Model", "Firmware", "Critical", "High", "Moderate", "Sessions",
                     "Unexp. Restarts", "Errors", "Health"});
  for (const SystemView& s : systems) {
    problem_row(w, s.record->unexpected_restarts > 0 || s.record->critical > 0);

    w.markup("<td").attribute("data-sort-value", s.label).markup(">");
    if (s.href) {
      w.markup("<a")
          .attribute("href", *s.href)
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

    number_cell(w, s.record->critical, count_or_dash(s.record->critical));
    number_cell(w, s.record->high, count_or_dash(s.record->high));
    number_cell(w, s.record->moderate, count_or_dash(s.record->moderate));
    number_cell(w, s.record->sessions, std::to_string(s.record->sessions));
    strong_count_cell(w, s.record->unexpected_restarts);
    number_cell(w, s.record->total_errors, with_thousands(s.record->total_errors));

    if (s.record->critical > 0) {
      w.markup("<td data-sort-value=\"0\"><span class=\"status-badge badge-critical\">CRITICAL");
    } else if (s.record->high > 0) {
      w.markup("<td data-sort-value=\"1\"><span class=\"status-badge badge-high\">WARNING");
    } else if (s.record->moderate > 0) {
      w.markup("<td data-sort-value=\"2\"><span class=\"status-badge badge-moderate\">ATTENTION");
    } else {
      w.markup("<td data-sort-value=\"3\"><span class=\"status-badge badge-ok\">OK");
    }
    w.markup("</span></td></tr>\n");
    page.cut();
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

void write_reboot_statistics(PagePieces& page, const std::vector<SystemView>& systems) {
  HtmlWriter& w = page.w;
  sortable_head<6>(
      w, "<table id=\"reboot-stats-table\">", "sortTable('reboot-stats-table', ",
      {"System", "Serial", "Unexpected Reboots", "MTBF", "Mean Interval", "Median Interval"});
  for (const SystemView& s : systems) {
    std::vector<Timestamp> times;
    times.reserve(s.record->reboots.size());
    for (const RebootItem& e : s.record->reboots) times.push_back(e.ts);
    const RebootStats stats =
        _compute_reboot_stats(std::move(times), s.record->window_start, s.record->window_end);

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
    page.cut();
  }
  w.markup("</tbody>\n</table>\n");
}

Html reboot_chart_of(const std::vector<SystemView>& systems) {
  std::vector<RebootChartRow> rows;
  rows.reserve(systems.size());
  for (const SystemView& s : systems) {
    RebootChartRow row;
    row.label = s.label;
    row.events.reserve(s.record->reboots.size());
    for (const RebootItem& e : s.record->reboots) row.events.push_back({e.ts, e.reason});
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

void write_system_detail(PagePieces& page, const SystemView& s) {
  HtmlWriter& w = page.w;
  std::string counts;
  const auto part = [&](std::int64_t n, char letter) {
    if (n == 0) return;
    if (!counts.empty()) counts += " / ";
    counts += std::to_string(n);
    counts += letter;
  };
  part(s.record->critical, 'C');
  part(s.record->high, 'H');
  part(s.record->moderate, 'M');
  if (counts.empty()) counts = "No issues";
  w.markup("<details class=\"system-detail\"><summary>")
      .text(s.label + " (" + counts + ")")
      .markup("</summary>\n<div class=\"card\">\n");
  for (std::size_t i = 0; i < s.record->findings.size(); ++i) {
    const FindingView f = s.record->findings[i];
    w.markup("<div class=\"finding ")
        .text(lower(f.severity))
        .markup("\" style=\"margin-bottom: 0.5rem;\">");
    finding_header(w, f.severity, f.title);
    w.markup("<p class=\"finding-detail\">").text(f.detail).markup("</p></div>\n");
    page.cut();
  }
  if (s.record->findings.empty()) w.markup("<p>No findings.</p>\n");
  w.markup("</div>\n</details>\n");
}

// text as a script string literal in double quotes: escaped as JSON that cannot end the script
// element, and with both quote characters written as \u escapes too, so that the page's text
// holds neither quote of a record's text anywhere.
void append_script_string(std::string& out, std::string_view text) {
  const std::string decoded = decode_utf8(text);
  const std::string_view rest = decoded;
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '"' && rest[i] != '\'') continue;
    append_script_json_string(out, rest.substr(start, i - start));
    out += rest[i] == '"' ? "\\u0022" : "\\u0027";
    start = i + 1;
  }
  append_script_json_string(out, rest.substr(start));
  out += '"';
}

void append_script_string_or_null(std::string& out, const std::string* text) {
  if (text) {
    append_script_string(out, *text);
  } else {
    out += "null";
  }
}

// What the page's script reads beyond the markup: for each switcher in page order its label,
// report link, serial and folder name; for each common issue in page order, one switcher per
// named label, in the order the issue names them.
std::string script_data(const std::vector<SystemView>& systems,
                        const std::vector<CommonIssue>& common) {
  std::string out = "var fleetData = {\"systems\": [\n";
  for (std::size_t i = 0; i < systems.size(); ++i) {
    const SystemView& s = systems[i];
    out += i ? ",\n[" : "[";
    append_script_string(out, s.label);
    out += ',';
    append_script_string_or_null(out, s.href ? &*s.href : nullptr);
    out += ',';
    append_script_string_or_null(out, s.serial);
    out += ',';
    append_script_string_or_null(out, s.record->dir_name ? &*s.record->dir_name : nullptr);
    out += ']';
  }
  out += "],\n\"issues\": [\n";
  std::vector<std::pair<std::string_view, std::size_t>> named;
  for (std::size_t c = 0; c < common.size(); ++c) {
    named.clear();
    for (const auto& e : common[c].issue->entries)
      named.emplace_back(systems[e.system].label, e.system);
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out += c ? ",\n[" : "[";
    for (std::size_t k = 0; k < named.size(); ++k) {
      if (k && named[k].first == named[k - 1].first) continue;
      if (out.back() != '[') out += ',';
      out += std::to_string(named[k].second);
    }
    out += ']';
  }
  out += "]};\n";
  return out;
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
  const Json* dir = json_member(record, "dir_name");
  return label_of(present_text(record, "device_name"), present_text(record, "hostname"),
                  dir && dir->is_string() ? &dir->get_ref<const std::string&>() : nullptr);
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
  // so the link names exactly this file. So is every byte that is not part of a UTF-8
  // character: the page would show it as U+FFFD, a character no file name holds, while the
  // encoded byte reaches the file whose name holds that byte.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    if (c >= 0x80) {
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      const std::string_view character = std::string_view(target).substr(i, length);
      if (character.size() == length && is_valid_utf8(character)) {
        encoded += character;
        i += length - 1;
        continue;
      }
    }
    const bool at_end = i == 0 || i + 1 == target.size();
    if (c == '%' || c == '#' || c == '?' || c == '\\' || c < 0x20 || c >= 0x7F ||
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
  std::vector<SummaryRecord> records;
  records.reserve(system_data_list.size());
  for (const AnalysisRecord& record : system_data_list)
    records.push_back(summary_record_of(record));
  return generate_summary_report(records, summary_dir, generated_at);
}

std::string generate_summary_report(const std::vector<SummaryRecord>& system_data_list,
                                    const std::optional<fs::path>& summary_dir,
                                    Timestamp generated_at) {
  return summary_page(system_data_list, summary_dir, generated_at, std::nullopt).text();
}

SummaryPage summary_page(const std::vector<SummaryRecord>& system_data_list,
                         const std::optional<fs::path>& summary_dir, Timestamp generated_at,
                         const std::optional<fs::path>& spill_dir) {
  std::vector<SystemView> systems;
  {
    const auto merged = merge_systems(system_data_list);
    systems.reserve(merged.size());
    for (const MergedSystem& m : merged) {
      systems.push_back(view_of(m));
      if (const auto& report = m.record->report_path)
        systems.back().href = report_link_target(*report, summary_dir);
    }
  }
  const std::size_t n = systems.size();

  std::int64_t critical = 0, high = 0, moderate = 0, restarts = 0;
  bool any_reboot = false;
  for (const SystemView& s : systems) {
    critical = saturating_add(critical, s.record->critical);
    high = saturating_add(high, s.record->high);
    moderate = saturating_add(moderate, s.record->moderate);
    restarts = saturating_add(restarts, s.record->unexpected_restarts);
    any_reboot = any_reboot || !s.record->reboots.empty();
  }

  PagePieces page(spill_dir);
  HtmlWriter& w = page.w;
  w.markup(
       "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
       "<title>DGX Fleet Summary - ")
      .number(n)
      .markup(" Systems</title>\n<style>\n")
      .asset(get_report_css())
      .asset(fleet_assets::summary_css())
      .markup("</style>\n<style data-addition id=\"fleet-loading-rules\">\n")
      .asset(fleet_assets::summary_loading_css())
      .markup("</style>\n<script data-addition>\n");
  // The page's own code comes before the content as well, with the data it reads, so that the
  // filter and the sorts work as soon as the comparison table has arrived, while the rest of a
  // large fleet's page is still being read. The script at the page's end finds that done.
  IssueTable issues;
  const std::vector<CommonIssue> common = common_issues(systems, issues);
  std::string data = script_data(systems, common);
  page.script_text(data);
  w.asset(fleet_assets::summary_js())
      .markup("</script>\n</head>\n<body>\n<div class=\"container\">\n");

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
  write_comparison_table(page, systems);
  w.markup("</div>\n");

  if (any_reboot) {
    w.markup("<h2>Unexpected Reboot Statistics</h2>\n<div class=\"card\">\n");
    write_reboot_statistics(page, systems);
    w.markup("</div>\n");
    const Html chart = reboot_chart_of(systems);
    if (!chart.str().empty()) w.markup("<div class=\"card\">\n").html(chart).markup("\n</div>\n");
  }

  if (!common.empty()) {
    w.markup("<h2>Common Issues Across Systems</h2>\n");
    for (const CommonIssue& c : common) {
      write_common_issue(w, c, n);
      page.cut();
    }
  }

  w.markup("<h2>Per-System Details</h2>\n");
  for (const SystemView& s : systems) write_system_detail(page, s);

  w.markup("<div class=\"footer\">Fleet summary generated by quorvane on ")
      .text(plain_form(std::chrono::floor<std::chrono::seconds>(generated_at)))
      .markup("</div>\n</div>\n<script>\n");
  page.script_text(std::move(data));
  w.asset(fleet_assets::summary_js()).markup("</script>\n</body>\n</html>\n");
  return std::move(page).finish();
}

std::vector<ContentPiece> SummaryPage::pieces() const {
  std::vector<ContentPiece> out;
  out.reserve(parts.size());
  for (const Part& p : parts) {
    if (p.length > 0) {
      out.push_back({{}, spill.get(), p.offset, p.length});
    } else {
      out.push_back({p.text});
    }
  }
  return out;
}

std::string SummaryPage::text() const {
  std::string out;
  for (const Part& p : parts) out += p.length > 0 ? spill->read(p.offset, p.length) : p.text;
  return out;
}

}  // namespace quorvane
