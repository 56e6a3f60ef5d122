/*
 * Tests the fleet summary report: the helpers that normalize finding titles, label a system and
 * turn a report path into a link, and the HTML page that generate_summary_report and summary_page
 * build from analysis records. Most page tests build records with record(), which patches a
 * complete default record, and render them with page() at one fixed time. They then compare exact
 * slices of markup cut out by between(), or count substrings with occurrences(). The checks cover
 * section order, totals, table rows, common issues, per-system details, escaping of record text
 * into content, attributes and script data, malformed records, and spilling a large page to a
 * file.
 */
#include "fleet/summary_report.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/platform.h"
#include "fleet/assets.h"
#include "report/report.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A record as the analysis writes it, with the members of patch changed (a null in the patch
// removes the member).
AnalysisRecord record(const char* patch) {
  // Every member the analysis writes is present with a null, zero or empty value, so a patch names
  // only what a test cares about; "dgx" stays the folder name unless a patch replaces it.
  Json r = Json::parse(R"({
    "dir_name": "dgx", "hostname": null, "serial": null, "model": null, "mcpu_version": null,
    "device_name": null,
    "sessions": {"count": 0, "unexpected_restarts": 0, "controlled_reboots": 0,
                 "power_cycles": 0, "unexpected_reboot_timestamps": []},
    "finding_counts": {"CRITICAL": 0, "HIGH": 0, "MODERATE": 0, "LOW": 0, "INFO": 0},
    "findings": [], "total_errors": 0, "total_warnings": 0, "bcpu_health": {},
    "log_period": {"earliest": null, "latest": null}, "time_filter": null,
    "timeline_events": [], "analysis_timestamp": "2025-01-01T00:00:00", "report_path": null})");
  // merge_patch merges objects member by member and replaces arrays and scalars whole. So
  // {"sessions": {"count": 7}} keeps the other session counters at 0, while {"finding_counts":
  // null} removes that member entirely.
  r.merge_patch(Json::parse(patch));
  return r;
}

// Every page is made at the same moment, so the footer is predictable; the footer shows 2025-06-01
// 12:00:00, without the fraction of a second. The dereference assumes the parse succeeds.
std::string page(const std::vector<AnalysisRecord>& records,
                 const std::optional<fs::path>& summary_dir = std::nullopt) {
  return generate_summary_report(records, summary_dir,
                                 *parse_iso_datetime("2025-06-01T12:00:00.999"));
}

// Counts matches that do not overlap: each search resumes after the end of the previous match, so
// "aa" is found twice in "aaaa", not three times.
std::size_t occurrences(const std::string& haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size()))
    ++n;
  return n;
}

// Script elements without data-addition: the page's specified script, and nothing else.
std::size_t unmarked_scripts(const std::string& html) {
  // Every "<script data-addition>" also starts with "<script", so subtracting its count leaves
  // only the plain script elements.
  return occurrences(html, "<script") - occurrences(html, "<script data-addition>");
}

// The markup between the first occurrence of `from` and the next `to` after it, both included.
std::string between(const std::string& text, std::string_view from, std::string_view to) {
  const auto a = text.find(from);
  // Returns a readable marker instead of throwing when an end is missing, so a failing EXPECT_EQ
  // shows which end was absent.
  if (a == std::string::npos) return "<" + std::string(from) + " not found>";
  // `to` is searched only after the whole of `from`. So between(html, "<h2>Common Issues Across
  // Systems</h2>", "<h2>") stops at the next heading rather than at its own opening tag.
  const auto b = text.find(to, a + from.size());
  if (b == std::string::npos) return "<" + std::string(to) + " not found>";
  // The length b + to.size() - a keeps both ends in the result.
  return text.substr(a, b + to.size() - a);
}

// Upper-case "BCPU" followed by digits becomes "BCPUx", with no word boundary needed on either
// side, so "12025-01-03 10:00:009" keeps its outer digits. Lower-case "bcpu", a bare "BCPU", an
// existing "BCPUx", a "T" separator and a one-digit month all stay as they are.
TEST(NormalizedIssueTitle, TimesThenBoardNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"Unexpected reboot at 2025-01-03 10:00:00", "Unexpected reboot at TIMESTAMP"},
      {"BCPU3 stuck in fault/recovery loop (4 faults)",
       "BCPUx stuck in fault/recovery loop (4 faults)"},
      {"BCPU12 and BCPU007 at 2025-02-11 08:12:45 / 2025-02-11 08:12:46x",
       "BCPUx and BCPUx at TIMESTAMP / TIMESTAMPx"},
      {"BCPU alone, BCPUx, bcpu3, 2025-01-03T10:00:00, 2025-1-03 10:00:00",
       "BCPU alone, BCPUx, bcpu3, 2025-01-03T10:00:00, 2025-1-03 10:00:00"},
      // The time goes first, so the digits it takes are no board number any more.
      {"BCPU2025-01-03 10:00:00", "BCPUTIMESTAMP"},
      {"12025-01-03 10:00:009", "1TIMESTAMP9"},
      // Digits are ASCII only: an Arabic-Indic digit is no digit.
      {"BCPU\xD9\xA3", "BCPU\xD9\xA3"},
      {"", ""},
  };
  for (const auto& [title, expected] : cases) EXPECT_EQ(normalized_issue_title(title), expected);
}

// A label is the device name with the host name in parentheses, or the device name alone when the
// host name is empty. Failing a device name, it is the host name, then the folder name, and "?"
// when none is usable. A member that is not a string is skipped. An empty folder name is used as
// it is (the fifth case gives ""), while an empty device name is passed over (the sixth gives
// "?").
TEST(SystemLabel, DeviceHostFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"device_name": "Studio A", "hostname": "sw-east"})", "Studio A (sw-east)"},
      {R"({"device_name": "Studio A", "hostname": ""})", "Studio A"},
      {R"({"hostname": "sw-east", "dir_name": "d"})", "sw-east"},
      {R"({"device_name": null, "hostname": null, "dir_name": "d"})", "d"},
      {R"({"device_name": 5, "dir_name": ""})", ""},
      {R"({"device_name": ""})", "?"},
      {R"({"dir_name": null})", "?"},
  };
  // The label helper is called on the parsed object, not on record(), so members a case leaves out
  // are truly absent.
  for (const auto& [json, expected] : cases) EXPECT_EQ(_system_label(Json::parse(json)), expected);
}

// One expected link: the report path as text, the summary's folder (none when the page has no
// folder) and the exact href.
struct LinkCase {
  std::string report;
  std::optional<fs::path> dir;
  std::string expected;
};

// "/other/a/analysis.html" seen from "/fleet/x" climbs two levels, and "." segments vanish. A
// first segment holding a colon gets a leading "./" so it cannot read as a scheme, while a path
// starting with "/" needs none. "#" becomes %23, "?" %3F and "%" %25. A space inside a name stays,
// but a blank opening a segment or ending the link becomes %20, and tab and DEL are encoded too.
TEST(ReportLinkTarget, RelativeToTheSummaryFolderAndAlwaysAPath) {
  // Relative report paths and folders are resolved against the working directory, so an absolute
  // report under cwd/fleet and the relative folder "fleet" give "b/analysis.html".
  const fs::path cwd = fs::current_path();
  // Selects the expected link where Windows and POSIX path rules differ.
  const bool win = platform::kWindows;
  const LinkCase cases[] = {
      {"/fleet/a/analysis.html", fs::path("/fleet"), "a/analysis.html"},
      {"/fleet/a/analysis.html", fs::path("/fleet/"), "a/analysis.html"},
      {"/other/a/analysis.html", fs::path("/fleet/x"), "../../other/a/analysis.html"},
      {"fleet/a/./analysis.html", cwd / "fleet", "a/analysis.html"},
      {platform::utf8_of(cwd / "fleet/b/analysis.html"), fs::path("fleet"), "b/analysis.html"},
      {"a/analysis.html", std::nullopt, "a/analysis.html"},
      {"/abs/analysis.html", std::nullopt, "/abs/analysis.html"},
      {"javascript:alert(1)", std::nullopt, "./javascript:alert(1)"},
      {"javascript:alert(1)//x/analysis.html", std::nullopt,
       "./javascript:alert(1)//x/analysis.html"},
      {"/fleet/javascript:alert(1)/analysis.html", fs::path("/fleet"),
       "./javascript:alert(1)/analysis.html"},
      {"/fleet/data:x/a:b/analysis.html", fs::path("/fleet/"), "./data:x/a:b/analysis.html"},
      {"/fleet/a:b/analysis.html", std::nullopt, "/fleet/a:b/analysis.html"},
      // On Windows "//host/share" is a network share, which the address names as such.
      {"//host/share/analysis.html", std::nullopt,
       win ? "file://host/share/analysis.html" : "/host/share/analysis.html"},
      {"///", std::nullopt, "/"},
      // A backslash separates on Windows; elsewhere it is part of the name.
      {"/fleet/rack #2?/100%\\a.html", fs::path("/fleet"),
       win ? "rack %232%3F/100%25/a.html" : "rack %232%3F/100%25%5Ca.html"},
      // Windows drops the blanks that end a path's last name, when it opens the file as when it
      // makes the path absolute.
      {"/fleet/ lead\ttab\x7F/a b.html ", fs::path("/fleet"),
       win ? "%20lead%09tab%7F/a b.html" : "%20lead%09tab%7F/a b.html%20"},
      {"a b.html ", std::nullopt, "a b.html%20"},
  };
  // Streaming the report path names the failing case in the test output.
  for (const auto& c : cases)
    EXPECT_EQ(report_link_target(c.report, c.dir), c.expected) << c.report;
}

// Bytes that are not part of a UTF-8 character are encoded as themselves; characters beyond
// ASCII stand as they are. Only POSIX names hold arbitrary bytes: Windows names are UTF-16.
TEST(ReportLinkTarget, NamesThatAreNotUtf8AreLinkedByTheirBytes) {
  QUORVANE_POSIX_ONLY("Windows names are UTF-16 and hold no bytes outside UTF-8");
  // Each byte of an incomplete or invalid sequence becomes its own %XX, while every complete
  // multibyte character stays raw. So a character cut short before a slash is encoded byte by
  // byte, and the full character after it is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/fleet/a\xFF\xFE/analysis.html", "a%FF%FE/analysis.html"},
      {"/fleet/caf\xC3\xA9 \xE2\x82\xAC/x\xE2\x82/\xC3/\x80\xF0\x9F\x98\x80.html",
       "caf\xC3\xA9 \xE2\x82\xAC/x%E2%82/%C3/%80\xF0\x9F\x98\x80.html"},
      {"/fleet/\xED\xA0\x80\xC0\xAF\xF5/a.html", "%ED%A0%80%C0%AF%F5/a.html"},
  };
  for (const auto& [report, expected] : cases)
    EXPECT_EQ(report_link_target(report, fs::path("/fleet")), expected) << report;
}

#if defined(_WIN32)
// Windows paths: drives, either separator, network shares. A link never holds a backslash; a
// report the summary's folder cannot reach by a relative path (on another drive or share) gets
// a file: address.
TEST(ReportLinkTarget, WindowsDrivesAndSharesGiveSlashAddresses) {
  const LinkCase cases[] = {
      {"C:\\fleet\\a\\analysis.html", fs::path("C:\\fleet"), "a/analysis.html"},
      {"C:\\fleet/a\\analysis.html", fs::path("C:/fleet/"), "a/analysis.html"},
      {"C:\\fleet\\a\\analysis.html", fs::path("C:\\fleet\\x"), "../a/analysis.html"},
      {"C:\\other\\analysis.html", std::nullopt, "file:///C:/other/analysis.html"},
      {"D:\\reports\\a\\analysis.html", fs::path("C:\\fleet"),
       "file:///D:/reports/a/analysis.html"},
      {"D:\\r #1\\analysis.html", std::nullopt, "file:///D:/r %231/analysis.html"},
      {"\\\\server\\share\\a\\analysis.html", fs::path("C:\\fleet"),
       "file://server/share/a/analysis.html"},
      {"\\\\server\\share\\fleet\\a\\analysis.html", fs::path("//server/share/fleet"),
       "a/analysis.html"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(report_link_target(c.report, c.dir), c.expected) << c.report;
}
#endif

// The two records give the tiles: critical 2+0=2, high 1+5=6, moderate 4+0=4 and unexpected
// restarts 3+1=4. b's nine LOW findings appear in no tile and no banner count. Any critical
// finding makes the banner critical.
TEST(SummaryPage, FrameBannerTilesAndFooter) {
  const std::string html = page({
      record(R"({"dir_name": "a", "finding_counts": {"CRITICAL": 2, "HIGH": 1, "MODERATE": 4},
                 "sessions": {"unexpected_restarts": 3}})"),
      record(R"({"dir_name": "b", "finding_counts": {"HIGH": 5, "LOW": 9},
                 "sessions": {"unexpected_restarts": 1}})"),
  });
  // The head is fixed text; the title counts systems, and the shared rules from get_report_css
  // come first, directly after the style element's opening tag.
  EXPECT_TRUE(html.starts_with(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
      "<title>DGX Fleet Summary - 2 Systems</title>\n<style>\n" +
      std::string(get_report_css().view())));
  // Rules of the summary page itself follow in the same style element.
  EXPECT_NE(html.find(".fleet-stats {"), std::string::npos);
  EXPECT_NE(html.find(".system-detail summary {"), std::string::npos);
  EXPECT_NE(html.find("<h1>DGX Fleet Summary Report</h1>\n<p class=\"subtitle\">2 systems "
                      "analyzed</p>\n<div class=\"status-banner critical\"><span "
                      "class=\"status-badge badge-critical\">CRITICAL</span><span>2 critical, 6 "
                      "high, 4 moderate findings across 2 systems</span></div>"),
            std::string::npos);
  // Each tile is one line; the Systems tile has no color of its own, and the restarts tile takes
  // the high color.
  EXPECT_EQ(between(html, "<h2>Fleet Overview</h2>", "<h2>System Comparison</h2>"),
            "<h2>Fleet Overview</h2>\n<div class=\"card\">\n<div class=\"fleet-stats\">\n"
            "<div class=\"fleet-stat\"><div class=\"fleet-stat-value\">2</div><div "
            "class=\"fleet-stat-label\">Systems</div></div>\n"
            "<div class=\"fleet-stat\"><div class=\"fleet-stat-value\" style=\"color: "
            "var(--critical);\">2</div><div class=\"fleet-stat-label\">Critical</div></div>\n"
            "<div class=\"fleet-stat\"><div class=\"fleet-stat-value\" style=\"color: "
            "var(--high);\">6</div><div class=\"fleet-stat-label\">High</div></div>\n"
            "<div class=\"fleet-stat\"><div class=\"fleet-stat-value\" style=\"color: "
            "var(--moderate);\">4</div><div class=\"fleet-stat-label\">Moderate</div></div>\n"
            "<div class=\"fleet-stat\"><div class=\"fleet-stat-value\" style=\"color: "
            "var(--high);\">4</div><div class=\"fleet-stat-label\">Unexpected "
            "Restarts</div></div>\n</div>\n</div>\n<h2>System Comparison</h2>");
  // Sections in order; no reboot items and no shared findings: neither of those sections.
  const auto comparison = html.find("<h2>System Comparison</h2>");
  // The sections must come in order: comparison, details, then the footer, which closes the
  // container just before the final script.
  const auto details = html.find("<h2>Per-System Details</h2>");
  const auto footer = html.find(
      "<div class=\"footer\">Fleet summary generated by quorvane on 2025-06-01 12:00:00</div>\n"
      "</div>\n<script>\n");
  EXPECT_LT(comparison, details);
  EXPECT_LT(details, footer);
  // A missing footer would give npos, which every found position is less than, so the ordering
  // checks alone would pass; this check catches that.
  EXPECT_NE(footer, std::string::npos);
  // With no reboot timestamps and no title shared by two systems, both optional sections are left
  // out.
  EXPECT_EQ(html.find("Unexpected Reboot Statistics"), std::string::npos);
  EXPECT_EQ(html.find("Common Issues"), std::string::npos);
  // Only the script that ends the page is a plain one.
  EXPECT_EQ(unmarked_scripts(html), 1u);
  // The sort function the header cells call is defined in that script.
  EXPECT_NE(html.find("function sortTable(tableId, col)"), std::string::npos);
  EXPECT_TRUE(html.ends_with("</script>\n</body>\n</html>\n"));
}

// The banner takes the first rule that matches: any critical gives CRITICAL, else any high gives
// WARNING, else any moderate gives ATTENTION, else OK. LOW and INFO never raise it, and its
// sentence names only critical, high and moderate counts.
TEST(SummaryPage, OverallStatusFirstMatch) {
  const struct {
    const char* counts;
    const char* banner;
  } cases[] = {
      {R"({"CRITICAL": 1})",
       "status-banner critical\"><span class=\"status-badge "
       "badge-critical\">CRITICAL</span><span>1 critical, 0 high, 0 moderate"},
      {R"({"HIGH": 1, "MODERATE": 3})",
       "status-banner high\"><span class=\"status-badge "
       "badge-high\">WARNING</span><span>0 critical, 1 high, 3 "
       "moderate"},
      {R"({"MODERATE": 2, "LOW": 1})",
       "status-banner moderate\"><span class=\"status-badge "
       "badge-moderate\">ATTENTION</span><span>0 critical, 0 "
       "high, 2 moderate"},
      {R"({"LOW": 4, "INFO": 1})",
       "status-banner ok\"><span class=\"status-badge "
       "badge-ok\">OK</span><span>0 critical, 0 high, 0 moderate "
       "findings across 1 systems</span>"},
      // Counts that are not whole numbers from 0 read as 0.
      {R"({"CRITICAL": -3, "HIGH": "2", "MODERATE": 1.5})", "status-banner ok\""},
  };
  for (const auto& c : cases) {
    // The counts object is merged into the default one, so counts a case leaves out stay 0.
    const std::string patch = std::string(R"({"finding_counts": )") + c.counts + "}";
    const std::string html = page({record(patch.c_str())});
    EXPECT_NE(html.find(c.banner), std::string::npos) << c.counts;
  }
}

// The serial SN1 ties the two folders into one system.
TEST(SummaryPage, TwoRecordsOfOneSwitcherAreOneSystem) {
  const std::string html = page({
      record(R"({"dir_name": "jan", "serial": "SN1", "hostname": "sw",
                 "analysis_timestamp": "2025-01-01T00:00:00"})"),
      record(R"({"dir_name": "feb", "serial": "SN1", "model": "AMX DGX 32",
                 "analysis_timestamp": "2025-02-01T00:00:00",
                 "sessions": {"unexpected_reboot_timestamps": [{"ts": "2025-01-15T12:00:00"}]}})"),
  });
  // One lane: the chart has no label column.
  EXPECT_NE(html.find("<svg"), std::string::npos);
  // Lane labels are right-anchored text; their absence shows that the single lane is drawn without
  // a label. The chart itself is there because feb lists one readable reboot.
  EXPECT_EQ(html.find("text-anchor=\"end\""), std::string::npos);
  // Title and subtitle both count one system, not two records.
  EXPECT_NE(html.find("<title>DGX Fleet Summary - 1 Systems</title>"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"subtitle\">1 systems analyzed</p>"), std::string::npos);
  // The later record wins and carries the earlier one's host name, which labels it.
  EXPECT_NE(html.find("<td data-sort-value=\"sw\">sw</td><td data-sort-value=\"AMX DGX 32\">DGX "
                      "32</td>"),
            std::string::npos);
  // One details block confirms the merge. The model cell above shows "DGX 32", while its sort
  // value keeps the full "AMX DGX 32".
  EXPECT_EQ(occurrences(html, "<details class=\"system-detail\">"), 1u);
}

// Rows keep input order. A zero finding or restart count shows "-" with sort value 0, while
// sessions and errors show "0". Restarts above zero are bold, and errors get thousands separators
// (12345 as 12,345). A missing version shows "v?", and only a leading "AMX " is dropped from a
// model, on display only. Health sorts 0 for CRITICAL, 1 WARNING, 2 ATTENTION and 3 OK. Rows a and
// b, with a critical or high finding, carry problem-row; c, with moderate only, does not.
TEST(SummaryPage, ComparisonTableHeaderAndRows) {
  // a's report under /fleet links relatively; b's empty report path and the null paths of c and d
  // give a plain label. d's null counts and sessions read as zero.
  const std::string html = page(
      {
          record(R"({"dir_name": "a", "device_name": "Studio A", "hostname": "sw-east",
                     "model": "AMX DGX 32", "mcpu_version": "1.6.2",
                     "finding_counts": {"CRITICAL": 1, "HIGH": 0, "MODERATE": 2},
                     "sessions": {"count": 7, "unexpected_restarts": 0}, "total_errors": 12345,
                     "report_path": "/fleet/a/analysis.html"})"),
          record(R"({"dir_name": "b", "model": "DGX 64 AMX ", "total_errors": 999,
                     "finding_counts": {"HIGH": 3}, "sessions": {"count": 2, "unexpected_restarts": 2},
                     "report_path": ""})"),
          record(
              R"({"dir_name": "c", "finding_counts": {"MODERATE": 1}, "total_errors": 1000000})"),
          record(
              R"({"dir_name": "d", "finding_counts": null, "sessions": null, "total_errors": null})"),
      },
      fs::path("/fleet"));
  // Each header cell calls sortTable with the table id and its own column index.
  const std::string head =
      "<table id=\"system-comparison-table\"><thead><tr>"
      "<th style=\"cursor:pointer;user-select:none;\" "
      "onclick=\"sortTable('system-comparison-table', "
      "0)\">System<span class=\"sort-ind\"> &#8597;</span></th>";
  EXPECT_NE(html.find(head), std::string::npos);
  // Column 9 is the last header; it closes the header row before the body begins.
  EXPECT_NE(html.find("onclick=\"sortTable('system-comparison-table', 9)\">Health<span "
                      "class=\"sort-ind\"> &#8597;</span></th></tr></thead>\n<tbody>\n"),
            std::string::npos);
  EXPECT_NE(html.find("onclick=\"sortTable('system-comparison-table', 7)\">Unexp. Restarts<"),
            std::string::npos);
  const std::string rows = between(html, "<tbody>", "</tbody>");
  EXPECT_EQ(
      rows,
      "<tbody>\n"
      "<tr class=\"problem-row\"><td data-sort-value=\"Studio A (sw-east)\"><a "
      "href=\"a/analysis.html\" style=\"color: var(--accent-blue);\">Studio A "
      "(sw-east)</a></td><td data-sort-value=\"AMX DGX 32\">DGX 32</td><td "
      "data-sort-value=\"1.6.2\">v1.6.2</td><td data-sort-value=\"1\">1</td><td "
      "data-sort-value=\"0\">-</td><td data-sort-value=\"2\">2</td><td "
      "data-sort-value=\"7\">7</td><td data-sort-value=\"0\">-</td><td "
      "data-sort-value=\"12345\">12,345</td><td data-sort-value=\"0\"><span "
      "class=\"status-badge badge-critical\">CRITICAL</span></td></tr>\n"
      "<tr class=\"problem-row\"><td data-sort-value=\"b\">b</td><td data-sort-value=\"DGX "
      "64 AMX \">DGX 64 AMX </td><td data-sort-value=\"?\">v?</td><td "
      "data-sort-value=\"0\">-</td><td data-sort-value=\"3\">3</td><td "
      "data-sort-value=\"0\">-</td><td data-sort-value=\"2\">2</td><td "
      "data-sort-value=\"2\"><strong>2</strong></td><td data-sort-value=\"999\">999</td><td "
      "data-sort-value=\"1\"><span class=\"status-badge badge-high\">WARNING</span></td></tr>\n"
      "<tr><td data-sort-value=\"c\">c</td><td data-sort-value=\"?\">?</td><td "
      "data-sort-value=\"?\">v?</td><td data-sort-value=\"0\">-</td><td "
      "data-sort-value=\"0\">-</td><td data-sort-value=\"1\">1</td><td "
      "data-sort-value=\"0\">0</td><td data-sort-value=\"0\">-</td><td "
      "data-sort-value=\"1000000\">1,000,000</td><td data-sort-value=\"2\"><span "
      "class=\"status-badge badge-moderate\">ATTENTION</span></td></tr>\n"
      "<tr><td data-sort-value=\"d\">d</td><td data-sort-value=\"?\">?</td><td "
      "data-sort-value=\"?\">v?</td><td data-sort-value=\"0\">-</td><td "
      "data-sort-value=\"0\">-</td><td data-sort-value=\"0\">-</td><td "
      "data-sort-value=\"0\">0</td><td data-sort-value=\"0\">-</td><td "
      "data-sort-value=\"0\">0</td><td data-sort-value=\"3\"><span class=\"status-badge "
      "badge-ok\">OK</span></td></tr>\n"
      "</tbody>");
}

// Record a lists seven entries, of which four have a readable time. An unreadable time, a bare
// string and an entry without ts are skipped, so the statistics count 4 reboots rather than the
// five unexpected_restarts.
TEST(SummaryPage, RebootStatisticsAndTheirAbsence) {
  const char* with_reboots = R"({"dir_name": "a", "serial": "SN-A",
      "sessions": {"unexpected_restarts": 5, "unexpected_reboot_timestamps": [
        {"ts": "2025-01-11T00:00:00", "reason": "Unexpected reboot"},
        {"ts": "2025-01-01T00:00:00"}, {"ts": "2025-01-02T00:00:00"},
        {"ts": "not a time"}, "junk", {"reason": "no time"},
        {"ts": "2025-01-04T00:00:00.250000", "reason": "Unexpected reboot"}]},
      "log_period": {"earliest": "2025-01-01T00:00:00", "latest": "2025-01-21T00:00:00"}})";
  const std::string html = page({
      record(with_reboots),
      record(R"({"dir_name": "b", "log_period": {"earliest": "2025-01-01T00:00:00",
                                                 "latest": "2025-01-21T00:00:00"}})"),
      record(R"({"dir_name": "c", "serial": "SN-C",
                 "sessions": {"unexpected_reboot_timestamps": [{"ts": "2025-03-01T10:00:00"}]},
                 "log_period": {"earliest": "2025-01-01T00:00:00", "latest": "garbage"}})"),
  });
  const std::string table = between(html, "<h2>Unexpected Reboot Statistics</h2>", "</table>");
  EXPECT_NE(table.find("<table id=\"reboot-stats-table\"><thead><tr><th "
                       "style=\"cursor:pointer;user-select:none;\" "
                       "onclick=\"sortTable('reboot-stats-table', 0)\">System<span "
                       "class=\"sort-ind\"> &#8597;</span></th>"),
            std::string::npos);
  const std::string cell_style =
      " style=\"max-width:220px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap;\"";
  // From a's four reboots in a 20-day window: 20 / 4 = 5.0, the mean interval (1 + 2 + 7) / 3 =
  // 3.3333 and the median interval 2.0. Sort values keep four decimals and cells one, so the
  // quarter second on day 3 does not show. b, without reboots, is still listed, with "-" and sort
  // value 99999 so that it sorts after real values. c, whose window does not read, gets a
  // different dash, also sorting as 99999.
  EXPECT_EQ(
      between(table, "<tbody>", "</tbody>"),
      "<tbody>\n"
      // Reboots on days 0, 1, 3 and 10 of 20: intervals 1, 2 and 7 days.
      "<tr class=\"problem-row\"><td data-sort-value=\"a\"" +
          cell_style +
          " title=\"a\">a</td><td data-sort-value=\"SN-A\">SN-A</td><td "
          "data-sort-value=\"4\"><strong>4</strong></td><td "
          "data-sort-value=\"5.0000\">5.0d</td><td data-sort-value=\"3.3333\">3.3d</td><td "
          "data-sort-value=\"2.0000\">2.0d</td></tr>\n"
          "<tr><td data-sort-value=\"b\"" +
          cell_style +
          " title=\"b\">b</td><td data-sort-value=\"\u2014\">\u2014</td><td "
          "data-sort-value=\"0\">-</td><td data-sort-value=\"99999\">-</td><td "
          "data-sort-value=\"99999\">-</td><td data-sort-value=\"99999\">-</td></tr>\n"
          // One reboot, and a window that does not read: no value at all.
          "<tr class=\"problem-row\"><td data-sort-value=\"c\"" +
          cell_style +
          " title=\"c\">c</td><td data-sort-value=\"SN-C\">SN-C</td><td "
          "data-sort-value=\"1\"><strong>1</strong></td><td "
          "data-sort-value=\"99999\">&#8212;</td><td data-sort-value=\"99999\">&#8212;</td><td "
          "data-sort-value=\"99999\">&#8212;</td></tr>\n"
          "</tbody>");

  // The chart follows in a card of its own, one labelled lane per switcher.
  const std::string chart = between(html, "</table>\n</div>\n<div class=\"card\">\n<svg", "</svg>");
  // Three labels: every system, b included, gets a lane once any reboot is charted.
  EXPECT_EQ(occurrences(chart, "text-anchor=\"end\""), 3u);
  // a's four readable reboots plus c's one, and one more circle for the legend.
  EXPECT_EQ(occurrences(chart, "<circle"), 5u + 1u);  // five reboots and the legend
  // c's lane is drawn and labelled even though its log window does not read.
  EXPECT_NE(chart.find(">c</text>"), std::string::npos);

  // Restarts by power cycles only: counted, but neither statistics nor chart.
  const std::string power_only = page({
      record(R"({"dir_name": "a", "sessions": {"unexpected_restarts": 2, "power_cycles": 2}})"),
      record(R"({"dir_name": "b", "sessions": {"unexpected_reboot_timestamps": [{"ts": "x"}]}})"),
  });
  // a's restarts come from power cycles with no timestamps, and b's only timestamp does not read,
  // so no reboot is left to place.
  EXPECT_EQ(power_only.find("Unexpected Reboot Statistics"), std::string::npos);
  EXPECT_EQ(power_only.find("<svg"), std::string::npos);
  // The restarts tile still counts a's two.
  EXPECT_NE(power_only.find("var(--high);\">2</div><div class=\"fleet-stat-label\">Unexpected "
                            "Restarts"),
            std::string::npos);
}

// After normalization, the four-fault loop titles of zeta, Alpha and twin match, while Alpha's
// five-fault title stays apart; the two reboot titles also match. Systems are grouped by label, so
// "Twins only" reaches one label, yet "of 4 systems" counts the twins apart by serial. Names sort
// by character code, putting "Alpha" before "twin" and "zeta". Zeta's "Only here" has one system
// and is not listed.
TEST(SummaryPage, CommonIssues) {
  const std::string html = page({
      record(R"j({"dir_name": "zeta", "findings": [
        {"severity": "LOW", "title": "BCPU3 stuck in fault/recovery loop (4 faults)", "detail": ""},
        {"severity": "MODERATE", "title": "Unexpected reboot at 2025-01-03 10:00:00", "detail": ""},
        {"severity": "CRITICAL", "title": "Unexpected reboot at 2025-01-04 10:00:00", "detail": ""},
        {"severity": "LOW", "title": "Only here", "detail": ""}]})j"),
      record(R"j({"dir_name": "Alpha", "findings": [
        {"severity": "HIGH", "title": "BCPU7 stuck in fault/recovery loop (4 faults)", "detail": ""},
        {"severity": "HIGH", "title": "BCPU7 stuck in fault/recovery loop (5 faults)", "detail": ""},
        {"severity": "HIGH", "title": "Unexpected reboot at 2025-02-11 08:12:45", "detail": ""}]})j"),
      // Two switchers of one label: a title only they share is no common issue.
      record(R"j({"dir_name": "twin", "serial": "T1", "findings": [{"title": "Twins only"}]})j"),
      record(R"j({"dir_name": "twin", "serial": "T2", "findings": [
        {"title": "Twins only"}, {"title": "BCPU9 stuck in fault/recovery loop (4 faults)"}]})j"),
  });
  // Ordered by the severity of each list's first entry (MODERATE before LOW, although the
  // board issue appeared first); each shows the worst severity of its list, counting only the
  // first finding of a title per switcher (zeta's CRITICAL reboot does not count).
  EXPECT_EQ(between(html, "<h2>Common Issues Across Systems</h2>", "<h2>"),
            "<h2>Common Issues Across Systems</h2>\n"
            "<div class=\"finding high\"><div class=\"finding-header\"><span "
            "class=\"status-badge badge-high\">HIGH</span><span "
            "class=\"finding-title\">Unexpected reboot at TIMESTAMP</span></div><p "
            "class=\"finding-detail\">Affects 2 of 4 systems: Alpha, zeta</p></div>\n"
            "<div class=\"finding high\"><div class=\"finding-header\"><span "
            "class=\"status-badge badge-high\">HIGH</span><span "
            "class=\"finding-title\">BCPUx stuck in fault/recovery loop (4 faults)</span></div><p "
            "class=\"finding-detail\">Affects 3 of 4 systems: Alpha, twin, zeta</p></div>\n"
            "<h2>");

  // The worst severity is the first of the lowest rank; unknown severities rank last.
  const std::string ranks = page({
      record(R"j({"dir_name": "a", "findings": [{"severity": "weird", "title": "T"}]})j"),
      record(R"j({"dir_name": "b", "findings": [{"severity": "INFO", "title": "T"}]})j"),
      record(R"j({"dir_name": "c", "findings": [{"severity": "critical", "title": "T"}]})j"),
  });
  // "critical" in lower case does not match CRITICAL, so it ranks with "weird" and INFO is the
  // worst; the badge class is the severity in lower case.
  EXPECT_NE(ranks.find("<div class=\"finding info\"><div class=\"finding-header\"><span "
                       "class=\"status-badge badge-info\">INFO</span><span "
                       "class=\"finding-title\">T</span></div><p class=\"finding-detail\">Affects "
                       "3 of 3 systems: a, b, c</p></div>"),
            std::string::npos);
}

// The summary comes from finding_counts: "2C / 1M" lists only non-zero critical, high and moderate
// counts, and b, with LOW and INFO only, says "No issues". The cards come from findings: an empty
// object becomes an INFO finding with empty texts, the number 7 is skipped, and a null title shows
// empty. c's null list gives "No findings." even with four high counted.
TEST(SummaryPage, PerSystemDetails) {
  const std::string html = page({
      record(R"({"dir_name": "a", "finding_counts": {"CRITICAL": 2, "HIGH": 0, "MODERATE": 1},
                 "findings": [{"severity": "CRITICAL", "title": "Cascade", "detail": "3 boards"},
                              {}, 7,
                              {"severity": "LOW", "title": null, "detail": "d"}]})"),
      record(R"({"dir_name": "b", "finding_counts": {"LOW": 3, "INFO": 1}})"),
      record(R"({"dir_name": "c", "finding_counts": {"HIGH": 4}, "findings": null})"),
  });
  EXPECT_EQ(
      between(html, "<h2>Per-System Details</h2>", "<div class=\"footer\">"),
      "<h2>Per-System Details</h2>\n"
      "<details class=\"system-detail\"><summary>a (2C / 1M)</summary>\n<div class=\"card\">\n"
      "<div class=\"finding critical\" style=\"margin-bottom: 0.5rem;\"><div "
      "class=\"finding-header\"><span class=\"status-badge "
      "badge-critical\">CRITICAL</span><span class=\"finding-title\">Cascade</span></div><p "
      "class=\"finding-detail\">3 boards</p></div>\n"
      "<div class=\"finding info\" style=\"margin-bottom: 0.5rem;\"><div "
      "class=\"finding-header\"><span class=\"status-badge badge-info\">INFO</span><span "
      "class=\"finding-title\"></span></div><p class=\"finding-detail\"></p></div>\n"
      "<div class=\"finding low\" style=\"margin-bottom: 0.5rem;\"><div "
      "class=\"finding-header\"><span class=\"status-badge badge-low\">LOW</span><span "
      "class=\"finding-title\"></span></div><p class=\"finding-detail\">d</p></div>\n"
      "</div>\n</details>\n"
      "<details class=\"system-detail\"><summary>b (No issues)</summary>\n<div "
      "class=\"card\">\n<p>No findings.</p>\n</div>\n</details>\n"
      "<details class=\"system-detail\"><summary>c (4H)</summary>\n<div "
      "class=\"card\">\n<p>No findings.</p>\n</div>\n</details>\n"
      "<div class=\"footer\">");
}

// Every text of a record reaches the page escaped, in content and in attributes alike; no
// record can add an element, an attribute or a script.
TEST(SummaryPage, RecordTextsAreEscapedEverywhere) {
  // Holds an element, a closing tag, both quotes, an attribute and an entity; inside the JSON, the
  // backslash-quote reads as one double quote. Escaping turns "&" into "&amp;", so the text's own
  // "&amp;" becomes "&amp;amp;".
  const std::string evil = R"(<script>alert(1)</script>\"' onmouseover=alert(2) &amp;)";
  const std::string patch =
      R"({"dir_name": "d", "device_name": "EVIL", "hostname": "EVIL", "serial": "EVIL",
          "model": "AMX EVIL", "mcpu_version": "EVIL", "report_path": "javascript:EVIL",
          "sessions": {"unexpected_reboot_timestamps": [{"ts": "2025-01-01T00:00:00", "reason": "EVIL"}]},
          "log_period": {"earliest": "EVIL", "latest": "2025-01-02T00:00:00"},
          "findings": [{"severity": "EVIL", "title": "EVIL", "detail": "EVIL"}]})";
  std::string filled = patch;
  // Each "EVIL" marker is replaced by the hostile text, and the search resumes after what was
  // inserted, so inserted text is never rescanned.
  for (auto pos = filled.find("EVIL"); pos != std::string::npos; pos = filled.find("EVIL", pos))
    filled.replace(pos, 4, evil), pos += evil.size();
  AnalysisRecord hostile = record(filled.c_str());
  AnalysisRecord twin = hostile;
  twin["serial"] = "other";  // a second switcher of another label: the title is a common issue
  // The other host name gives the twin a label of the hostile device name with "(other)", so the
  // title is shared by two labels.
  twin["hostname"] = "other";
  const std::string html = page({hostile, twin});
  // No record adds a plain script element.
  EXPECT_EQ(unmarked_scripts(html), 1u);
  // The attribute-breaking sequence appears only with its quote escaped.
  EXPECT_EQ(html.find("\" onmouseover"), std::string::npos);
  EXPECT_EQ(html.find("' onmouseover"), std::string::npos);
  // The report path's first segment holds a colon, so the link gets "./" and the whole href is
  // escaped.
  EXPECT_EQ(html.find("href=\"javascript"), std::string::npos);
  EXPECT_NE(html.find("href=\"./javascript:&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#x27; "
                      "onmouseover=alert(2) &amp;amp;\""),
            std::string::npos);
  const std::string escaped =
      "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#x27; onmouseover=alert(2) &amp;amp;";
  // Device name, then host name in parentheses, each escaped once.
  const std::string label = escaped + " (" + escaped + ")";
  EXPECT_NE(html.find("<summary>" + label + " (No issues)</summary>"), std::string::npos);
  // In the comparison table's sort attribute, and below in the reboot table's title attribute.
  EXPECT_NE(html.find("<td data-sort-value=\"" + label + "\""), std::string::npos);
  EXPECT_NE(html.find(" title=\"" + label + "\">"), std::string::npos);
  // The unknown severity is escaped both in the badge's class and as its text.
  EXPECT_NE(html.find("<span class=\"status-badge badge-" + escaped + "\">" + escaped + "</span>"),
            std::string::npos);
  // The hostile label is a prefix of the twin's, so it sorts first.
  EXPECT_NE(html.find("Affects 2 of 2 systems: " + label + ", " + escaped + " (other)</p>"),
            std::string::npos);
}

// The data the page's script reads: per switcher its label, link, serial and folder; per common
// issue one switcher per named label, in the order the block names them. Record texts cannot end
// the script or a string, and neither quote of theirs appears in the page.
TEST(SummaryPage, ScriptDataNamesSwitchersAndTheSwitchersOfEachIssue) {
  const std::string html = page(
      {
          record(
              R"j({"dir_name": "z", "hostname": "zeta", "serial": "S1", "report_path": "/f/z/analysis.html",
                  "findings": [{"severity": "LOW", "title": "Shared", "detail": ""}]})j"),
          record(
              R"j({"dir_name": "a</script>\"'é", "findings": [{"severity": "LOW", "title": "Shared"}]})j"),
          record(R"j({"dir_name": "m", "hostname": "zeta", "serial": "S3",
                  "findings": [{"severity": "LOW", "title": "Shared"}]})j"),
      },
      fs::path("/f"));
  // Labels sorted by character code; the second "zeta" is not named again.
  EXPECT_NE(html.find(R"js(<script>
var fleetData = {"systems": [
["zeta","z/analysis.html","S1","z"],
["a\u003c/script\u003e\u0022\u0027\u00e9",null,null,"a\u003c/script\u003e\u0022\u0027\u00e9"],
["zeta",null,"S3","m"]],
"issues": [
[1,0]]};
)js"),
            std::string::npos);
  EXPECT_EQ(unmarked_scripts(html), 1u);
  // Every closing tag matches an opening one, so no record text closed a script.
  EXPECT_EQ(occurrences(html, "</script>"), occurrences(html, "<script"));
}

// The page's code and its data stand in the head too, in an element of their own, so that the
// page answers while the rest of it arrives: the same data and code as the script at the end,
// and a record's text cannot end that element early either.
TEST(SummaryPage, HeadCarriesTheSameCodeAndDataBeforeTheContent) {
  const std::string html = page({
      record(R"j({"dir_name": "a</script><script>x()</script>", "serial": "<!--",
                  "findings": [{"severity": "LOW", "title": "Shared"}]})j"),
      record(R"j({"dir_name": "b", "findings": [{"severity": "LOW", "title": "Shared"}]})j"),
  });
  const std::string head = between(html, "<head>", "</head>");
  // The data-addition script exists only in the head.
  EXPECT_EQ(occurrences(head, "<script data-addition>\n"), 1u);
  EXPECT_EQ(occurrences(html, "<script data-addition>"), 1u);
  // After the page's rules, so that the script finds the rules for the time the page arrives.
  EXPECT_LT(head.find("id=\"fleet-loading-rules\""), head.find("<script data-addition>"));

  // early and late each run from their opening tag to the first "</script>\n" after it, so a raw
  // "</script>" in a record would cut them short.
  const std::string ending = "</script>\n";
  const std::string early = between(head, "<script data-addition>\n", ending);
  const std::string late = between(html, "<script>\n", ending);
  // The script code comes from fleet_assets::summary_js, and both elements must end with it.
  const std::string_view code = fleet_assets::summary_js().view();
  EXPECT_TRUE(early.ends_with(std::string(code) + ending));
  EXPECT_TRUE(late.ends_with(std::string(code) + ending));
  // The same data in both: all between the opening tag and the code.
  const auto data_of = [&](const std::string& script, std::string_view open) {
    // Strips the opening tag from the front and the code and ending from the back. It relies on
    // the ends_with checks above; otherwise the sizes would not line up.
    return script.substr(open.size(), script.size() - open.size() - code.size() - ending.size());
  };
  const std::string data = data_of(early, "<script data-addition>\n");
  EXPECT_TRUE(data.starts_with("var fleetData = {\"systems\": [\n"));
  EXPECT_NE(
      data.find("[\"a\\u003c/script\\u003e\\u003cscript\\u003ex()\\u003c/script\\u003e\",null,"
                "\"\\u003c!--\","),
      std::string::npos);
  // Both elements carry the same data.
  EXPECT_EQ(data, data_of(late, "<script>\n"));
  // Only the two real closing tags remain; both of the record's "</script>" are escaped.
  EXPECT_EQ(occurrences(html, "</script>"), 2u);
  // The serial is escaped in markup as well as in script, so no comment opener appears anywhere.
  EXPECT_EQ(html.find("<!--"), std::string::npos);
}

// Records of any shape give a page: members of the wrong kind read as absent.
TEST(SummaryPage, MalformedRecordsNeverThrow) {
  // Top-level null, array and string records, and members of the wrong kind: sessions as an array,
  // counts as text or strings, a log period array, a numeric report path and a folder name array.
  std::vector<AnalysisRecord> odd;
  for (const char* text :
       {"null", "[]", "\"text\"", "{}", R"({"sessions": [], "finding_counts": "x", "findings": 3})",
        R"({"sessions": {"count": "3", "unexpected_reboot_timestamps": "x"}, "log_period": []})",
        R"({"finding_counts": {"CRITICAL": 9223372036854775807}, "report_path": 5})",
        R"({"finding_counts": {"CRITICAL": 9223372036854775807}, "dir_name": ["x"]})"})
    odd.push_back(Json::parse(text));
  std::string html;
  // ASSERT stops the test on a throw. Two records each claim the largest 64-bit critical count, so
  // a wrapping sum would go negative; the total stays at that maximum.
  ASSERT_NO_THROW(html = page(odd));
  // Totals saturate instead of overflowing.
  EXPECT_NE(html.find("<span>9223372036854775807 critical,"), std::string::npos);
}

// A page larger than memory keeps is made partly in a spill file in the given folder; its
// pieces, read in order, are the page to the byte.
TEST(SummaryPage, LargePageSpillsAndStaysTheSame) {
  // Findings are added to SummaryRecord directly rather than through JSON; each record gets a
  // folder name and a key.
  std::vector<SummaryRecord> records(2);
  records[0].dir_name = "a";
  records[0].dir_key = "ta";
  records[1].dir_name = "b";
  records[1].dir_key = "tb";
  // The 200,000 findings alternate between the two records, every third one HIGH and the rest LOW.
  // Since 500 is even, i % 500 keeps the parity of i, so each of the 500 titles belongs to one
  // record only. Each detail is distinct and holds a "<" that escaping lengthens.
  for (int i = 0; i < 200'000; ++i)
    records[i % 2].findings.add(i % 3 ? "LOW" : "HIGH", "title " + std::to_string(i % 500),
                                "detail <" + std::to_string(i) + ">");
  const Timestamp at = *parse_iso_datetime("2025-06-01T12:00:00");
  // The page as one string is the reference for the spilled one.
  const std::string whole = generate_summary_report(records, std::nullopt, at);
  // 40 << 20 bytes is 40 MiB, above the in-memory bound checked below, so the page cannot fit
  // without spilling.
  ASSERT_GT(whole.size(), std::size_t{40} << 20);

  testing::TempDir t;
  // From here the name page is this SummaryPage, hiding the helper. A temporary folder as the last
  // argument lets the page spill.
  const SummaryPage page = summary_page(records, std::nullopt, at, t.path());
  ASSERT_NE(page.spill, nullptr);
  std::size_t held = 0, spilled = 0;
  // held sums the pieces' text in memory, spilled their length fields.
  for (const auto& piece : page.pieces()) {
    held += piece.text.size();
    spilled += piece.length;
  }
  EXPECT_LE(held, std::size_t{32} << 20);
  // Held and spilled bytes together make up the page exactly.
  EXPECT_EQ(held + spilled, whole.size());
  // The assembled text equals the one-string page byte for byte.
  EXPECT_TRUE(page.text() == whole);
  // Without a spill folder everything stays in memory.
  EXPECT_EQ(summary_page(records, std::nullopt, at, std::nullopt).spill, nullptr);
}

}  // namespace
}  // namespace quorvane
