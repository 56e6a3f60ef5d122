/*
 * Checks the HTML of the verdict sections: findings cards, the BCPU health table, EDID activity,
 * the error summary and the numbered recommended actions. Each test renders into a fresh
 * HtmlWriter through written() and compares the whole text or ordered fragments, capturing
 * progress callbacks as strings to check what each writer announces. The findings for the actions
 * test are built with make_finding from subject values, and action_titles reads the page back into
 * a list of titles so the cases can be tabled. Together the tests fix escaping, number formatting,
 * sort order and when a section writes nothing.
 */
#include "report/verdict_sections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Renders one writer call into a fresh HtmlWriter and returns its text; the writer is moved from,
// so it is not used again afterwards.
template <typename F>
std::string written(F&& write) {
  HtmlWriter w;
  write(w);
  return std::move(w).str();
}

// The expected source-link anchor; its arguments go in unescaped, so callers pass them as they
// should appear.
std::string link(std::string_view file, int line, std::string_view text) {
  return "<a class=\"source-link\" onclick=\"openLogViewer('" + std::string(file) + "', " +
         std::to_string(line) + ")\">" + std::string(text) + "</a>";
}

TEST(Findings, CardsWithSourceLists) {
  std::vector<std::string> progress;
  const auto record = [&](std::string_view s) { progress.emplace_back(s); };
  // With no findings the writer emits nothing, yet it still reports 'Building findings (0)...' to
  // the callback.
  EXPECT_EQ(written([&](HtmlWriter& w) { write_findings(w, {}, record); }), "");

  // Each Finding is severity, title, detail and source list. Title and detail are escaped (&,
  // quotes, angle brackets) and the badge shows the severity in capitals. A source list gets a
  // collapsible block whose summary counts its entries, singular for one, and an empty list leaves
  // the block out.
  const std::vector<Finding> findings = {
      {Severity::critical,
       "BCPU3 <fault/recovery loop>",
       "Faults & \"recoveries\".",
       {{"messages.log", 10}, {"o'brien.log", 2}}},
      {Severity::low, "One", "d1", {{"messages.log", 5}}},
      {Severity::info, "None", "d2", {}},
  };
  const std::string html = written([&](HtmlWriter& w) { write_findings(w, findings, record); });
  EXPECT_THAT(progress,
              ElementsAre("    Building findings (0)...", "    Building findings (3)..."));
  // Source links read 'file (line N)'; the apostrophe in the file name becomes &#x27;, preceded by
  // a backslash inside the onclick argument.
  EXPECT_EQ(html,
            "<h2>Findings</h2>\n"
            "<div class=\"finding critical\">\n<div class=\"finding-header\"><span "
            "class=\"status-badge badge-critical\">CRITICAL</span><span class=\"finding-title\">"
            "BCPU3 &lt;fault/recovery loop&gt;</span></div>\n<p class=\"finding-detail\">"
            "Faults &amp; &quot;recoveries&quot;.</p>\n"
            "<details class=\"finding-sources\"><summary>Source locations (2 occurrences)"
            "</summary>\n<ul>\n<li>" +
                link("messages.log", 10, "messages.log (line 10)") + "</li>\n<li>" +
                link("o\\&#x27;brien.log", 2, "o&#x27;brien.log (line 2)") +
                "</li>\n</ul>\n</details>\n</div>\n"
                "<div class=\"finding low\">\n<div class=\"finding-header\"><span "
                "class=\"status-badge badge-low\">LOW</span><span class=\"finding-title\">One"
                "</span></div>\n<p class=\"finding-detail\">d1</p>\n"
                "<details class=\"finding-sources\"><summary>Source locations (1 occurrence)"
                "</summary>\n<ul>\n<li>" +
                link("messages.log", 5, "messages.log (line 5)") +
                "</li>\n</ul>\n</details>\n</div>\n"
                "<div class=\"finding info\">\n<div class=\"finding-header\"><span "
                "class=\"status-badge badge-info\">INFO</span><span class=\"finding-title\">None"
                "</span></div>\n<p class=\"finding-detail\">d2</p>\n</div>\n");
}

// Only the fault and I2C failure counts are set; the other fields keep their defaults, which the
// table prints as '-'.
BCPUHealth board(std::int64_t faults, std::int64_t i2c) {
  BCPUHealth h;
  h.board_faults = faults;
  h.i2c_failure_events = i2c;
  return h;
}

TEST(BcpuHealth, NumericOrderProblemRowsAndDashes) {
  std::vector<std::string> progress;
  const auto record = [&](std::string_view s) { progress.emplace_back(s); };
  // An empty map writes nothing but still announces the combined step.
  EXPECT_EQ(written([&](HtmlWriter& w) { write_bcpu_health(w, {}, record); }), "");
  EXPECT_THAT(progress, ElementsAre("    Building BCPU health, EDID, and error summary..."));

  OrderedMap<BCPUHealth> boards;
  boards.set("BCPU10", board(3, 0));                     // three faults: a problem
  boards.set("Slot <x>", board(0, 0));                   // no number: sorts as 99
  boards.set("BCPU2", board(2, 4));                      // below both limits
  boards.set("BCPU100000000000000000000", board(0, 0));  // longer than any integer
  boards.set("BCPU1", board(0, 5));                      // five I2C failures: a problem
  boards.set("X-BCPU-BCPU099", board(0, 0));             // the first BCPU followed by digits: 99
  // operator[] reaches the entry set above, so these fields land on BCPU1's row.
  BCPUHealth& full = boards["BCPU1"];
  full.board_type = "HDMI <In>";
  full.firmware_version = "v1.4";
  // 1234 is printed without a thousands separator in this table.
  full.recoveries = 1234;
  full.status_fetch_failures = 1;
  full.rx_check_failures = 2;
  full.unavailable_count = 3;

  // A null callback is accepted.
  const std::string html = written([&](HtmlWriter& w) { write_bcpu_health(w, boards, nullptr); });
  EXPECT_THAT(html, HasSubstr("<h2>BCPU Health</h2>\n<div class=\"card\">\n<table>\n<thead><tr>"
                              "<th>BCPU</th><th>Type</th><th>Firmware</th><th>I2C Failures</th>"
                              "<th>Board Faults</th><th>Recoveries</th><th>Status Fetch Fails"
                              "</th><th>RX Check Fails</th><th>Unavailable</th></tr></thead>\n"));
  // Rows are ordered by the number after 'BCPU', read as a number (1, 2, 10), with names that sort
  // as 99 next and the overlong number last. BCPU1 is a problem row for 5 I2C failures and BCPU10
  // for 3 faults, while BCPU2, with 4 and 2, is not. Zeros and unset text show '-', and the board
  // type is escaped.
  const std::string rows[] = {
      "<tr class=\"problem-row\"><td>BCPU1</td><td>HDMI &lt;In&gt;</td><td>v1.4</td><td>5</td>"
      "<td>-</td><td>1234</td><td>1</td><td>2</td><td>3</td></tr>\n",
      "<tr><td>BCPU2</td><td>-</td><td>-</td><td>4</td><td>2</td><td>-</td><td>-</td><td>-</td>"
      "<td>-</td></tr>\n",
      "<tr class=\"problem-row\"><td>BCPU10</td><td>-</td><td>-</td><td>-</td><td>3</td>"
      "<td>-</td><td>-</td><td>-</td><td>-</td></tr>\n",
      "<tr><td>Slot &lt;x&gt;</td>",
      "<tr><td>X-BCPU-BCPU099</td>",
      "<tr><td>BCPU100000000000000000000</td>",
  };
  // Each fragment is searched for after the end of the previous match, so the loop fails if any
  // row is missing or out of order.
  std::size_t pos = 0;
  for (const std::string& row : rows) {
    const std::size_t found = html.find(row, pos);
    ASSERT_NE(found, std::string::npos) << row;
    pos = found + row.size();
  }
}

TEST(EdidActivity, StormsAndFetchFailures) {
  // With neither storms nor fetch failures the section writes nothing, heading included.
  EXPECT_EQ(written([](HtmlWriter& w) { write_edid_activity(w, {}); }), "");

  EdidAnalysis edid;
  // The BCPU gets a 'BCPU' prefix, the port is escaped, the count gets separators (12,345) and the
  // interval one decimal, so 2.25 shows as 2.2s and 0.35 as 0.3s. Rows keep the given order, and
  // no fetch-failure list appears.
  edid.storms = {EdidStorm{"3", "<2>", 12345, 2.25, {}}, EdidStorm{"10", "1", 7, 0.35, {}}};
  EXPECT_EQ(written([&](HtmlWriter& w) { write_edid_activity(w, edid); }),
            "<h2>EDID Activity</h2>\n<h3>Excessive EDID Requests</h3>\n<div class=\"card\">\n"
            "<table>\n<thead><tr><th>BCPU</th><th>Port</th><th>Event Count</th>"
            "<th>Avg Interval</th></tr></thead>\n<tbody>\n"
            "<tr><td>BCPU3</td><td>&lt;2&gt;</td><td>12,345</td><td>2.2s</td></tr>\n"
            "<tr><td>BCPU10</td><td>1</td><td>7</td><td>0.3s</td></tr>\n"
            "</tbody>\n</table>\n</div>\n");

  EdidAnalysis fails;
  // Outputs are listed in string order, not numeric order: '1&' < '10' < '2' < '?'. Counts get no
  // separators, 'failures' stays plural for 1, and without storms the storm table is left out.
  fails.fetch_fails.set("2", 1);
  fails.fetch_fails.set("10", 1500);
  fails.fetch_fails.set("?", 4);
  fails.fetch_fails.set("1&", 2);
  EXPECT_EQ(written([&](HtmlWriter& w) { write_edid_activity(w, fails); }),
            "<h2>EDID Activity</h2>\n<h3>EDID Fetch Failures</h3>\n<div class=\"card\">\n"
            "<ul style=\"list-style: none;\">\n"
            "<li>Output 1&amp;: 2 failures</li>\n<li>Output 10: 1500 failures</li>\n"
            "<li>Output 2: 1 failures</li>\n<li>Output ?: 4 failures</li>\n</ul>\n</div>\n");
}

TEST(ErrorSummary, TotalsModulesAndTopMessages) {
  ErrorSummary empty;
  // An empty summary still writes the three totals as 0, but neither the module table nor the
  // top-message table.
  EXPECT_EQ(written([&](HtmlWriter& w) { write_error_summary(w, empty); }),
            "<h2>Error Summary</h2>\n<div class=\"card\">\n<div class=\"info-grid\">\n"
            "<div class=\"info-item\"><span class=\"info-label\">Total ERROR messages</span>"
            "<span class=\"info-value\">0</span></div>\n"
            "<div class=\"info-item\"><span class=\"info-label\">Total WARN messages</span>"
            "<span class=\"info-value\">0</span></div>\n"
            "<div class=\"info-item\"><span class=\"info-label\">EDID cleared events (excluded)"
            "</span><span class=\"info-value\">0</span></div>\n</div>\n</div>\n");

  ErrorSummary s;
  s.total_errors = 1234567;
  s.total_warns = 1000;
  s.edid_cleared_count = 999;
  // Modules are listed by count, highest first, with the count formatted as 1,200; the two counts
  // of 5 come out as i2c before net.
  s.errors_by_module.set("i2c", 5);
  s.errors_by_module.set("<edid>", 1200);
  s.errors_by_module.set("net", 5);
  // 30 messages with counts 30 down to 1; the table keeps the 15 highest, from 'message 0' (30) to
  // 'message 14' (16).
  for (int i = 0; i < 30; ++i) s.unique_errors.set("message " + std::to_string(i), 30 - i);
  const std::string html = written([&](HtmlWriter& w) { write_error_summary(w, s); });
  EXPECT_THAT(html, HasSubstr("<span class=\"info-value\">1,234,567</span>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"info-value\">1,000</span>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"info-value\">999</span>"));
  EXPECT_THAT(html, HasSubstr("<h3>Errors by Module</h3>\n<div class=\"card\">\n<table>\n"
                              "<thead><tr><th>Module</th><th>Count</th></tr></thead>\n<tbody>\n"
                              "<tr><td>&lt;edid&gt;</td><td>1,200</td></tr>\n"
                              "<tr><td>i2c</td><td>5</td></tr>\n<tr><td>net</td><td>5</td></tr>\n"
                              "</tbody>"));
  const std::size_t top = html.find(
      "<h3>Top Error Messages</h3>\n<div class=\"card\">\n<table>\n"
      "<thead><tr><th>Message</th><th>Count</th></tr></thead>");
  ASSERT_NE(top, std::string::npos);
  std::vector<std::string> shown;
  // Collects each top-message row after that table's heading; +8 skips '<tr><td>', so each entry
  // runs from the message to the end of its count cell.
  for (std::size_t p = html.find("<tr><td>message ", top); p != std::string::npos;
       p = html.find("<tr><td>message ", p + 1))
    shown.push_back(html.substr(p + 8, html.find("</tr>", p) - p - 8));
  ASSERT_EQ(shown.size(), 15u);
  EXPECT_EQ(shown.front(), "message 0</td><td>30</td>");
  EXPECT_EQ(shown.back(), "message 14</td><td>16</td>");
}

// The action titles in the order written; "-" for the fallback line.
std::vector<std::string> action_titles(const std::vector<Finding>& findings) {
  const std::string html = written([&](HtmlWriter& w) { write_recommended_actions(w, findings); });
  const std::string fallback = "<li>No specific actions required based on the analysis.</li>";
  std::vector<std::string> titles;
  int expected_number = 1;
  // Each <li> must carry the next action number, starting at 1, or be the fallback line. Anything
  // else is kept as 'unexpected: ' plus its first 60 characters, so the comparison fails visibly.
  for (std::size_t p = html.find("<li>"); p != std::string::npos; p = html.find("<li>", p + 1)) {
    const std::string numbered =
        "<li><span class=\"action-number\">" + std::to_string(expected_number) + "</span><strong>";
    if (html.compare(p, numbered.size(), numbered) == 0) {
      const std::size_t t = p + numbered.size();
      titles.push_back(html.substr(t, html.find("</strong>", t) - t));
      ++expected_number;
    } else if (html.compare(p, fallback.size(), fallback) == 0) {
      titles.push_back("-");
    } else {
      titles.push_back("unexpected: " + html.substr(p, 60));
    }
  }
  return titles;
}

// Findings as generate_findings makes them, for the actions to read.
Finding fault_loop(std::string board, std::optional<std::string> number) {
  BoardSubject b;
  b.board = std::move(board);
  b.number = std::move(number);
  // Three board faults and no sources; the number is optional so that a board without one can be
  // tested.
  b.board_faults = 3;
  return make_finding(FindingKind::fault_loop, std::move(b), {});
}

Finding events(FindingKind kind) {
  // An events subject with no sources, used for the power alarm and SD card kinds.
  return make_finding(kind, EventsSubject{2, "detail"}, {});
}

Finding cascade_failure() {
  return make_finding(FindingKind::cascade_failure, CascadeSubject{{}, true, {"1", "2"}, 4, {}},
                      {});
}

Finding edid_fetch_failures() {
  return make_finding(FindingKind::edid_fetch_failures, TallySubject{0, {{"3", 2}}}, {});
}

Finding edid_storm() {
  return make_finding(FindingKind::edid_storm, EdidStormSubject{"3", "1", 60, 2.0}, {});
}

Finding with(Finding f, Severity severity) {
  // Replaces the severity that make_finding chose, so cases can show how the actions depend on it.
  f.severity = severity;
  return f;
}

// Each action appears once and is numbered in output order. In the case with every kind, power and
// the board loop come first, then the SD card, then EDID, whatever order the findings are in.
TEST(RecommendedActions, ThreePassesNumberedOnce) {
  const std::string board3 = "Reseat or swap BCPU3 card", board7 = "Reseat or swap BCPU7 card";
  const std::string backplane = "Investigate I2C backplane", power = "Check power supply modules";
  const std::string sd = "Replace or reformat external SD card";
  const std::string edid = "Check outputs with EDID fetch failures";
  Finding titled_only = edid_storm();  // titles are not read
  // A title that names every action's subject still yields only the fallback, since an edid_storm
  // finding gives no action.
  titled_only.title = "BCPU3 fault/recovery loop, I2C cascade, Power alarm, SD card, EDID fetch";
  struct Case {
    const char* name;
    std::vector<Finding> findings;
    std::vector<std::string> want;
  };
  // Three cascades collapse to one backplane action, with the high one adding nothing. Power
  // alarms at moderate or critical give nothing. Two EDID fetch findings, at low and info, give a
  // single EDID action.
  const Case cases[] = {
      {"nothing", {}, {"-"}},
      {"only info",
       {edid_storm(), make_finding(FindingKind::forced_bcpu_reboots, NamesSubject{0, {"3"}}, {})},
       {"-"}},
      {"board loops in findings order, each board once",
       {fault_loop("BCPU7", "7"), fault_loop("BCPU3", "3"), fault_loop("BCPU7", "7")},
       {board7, board3}},
      {"loop without a board number gives nothing, not the backplane",
       {fault_loop("Front", std::nullopt)},
       {"-"}},
      {"the board number as written",
       {fault_loop("BCPU012", "012")},
       {"Reseat or swap BCPU012 card"}},
      {"cascades give one backplane action; a high one none",
       {with(cascade_failure(), Severity::high), cascade_failure(), cascade_failure()},
       {backplane}},
      {"power alarm only at high",
       {with(events(FindingKind::power_alarms), Severity::moderate),
        with(events(FindingKind::power_alarms), Severity::critical)},
       {"-"}},
      {"all passes: SD card after the first pass, EDID last",
       {with(edid_fetch_failures(), Severity::low), events(FindingKind::sd_card_error),
        events(FindingKind::power_alarms), fault_loop("BCPU3", "3"),
        with(edid_fetch_failures(), Severity::info)},
       {power, board3, sd, edid}},
      {"the kind decides, not the title", {titled_only}, {"-"}},
  };
  for (const Case& c : cases) {
    // Tags any failure with the case's name.
    SCOPED_TRACE(c.name);
    EXPECT_THAT(action_titles(c.findings), ElementsAreArray(c.want));
  }
}

TEST(RecommendedActions, Markup) {
  const std::string html = written([](HtmlWriter& w) {
    write_recommended_actions(
        w, {events(FindingKind::power_alarms), events(FindingKind::sd_card_error)});
  });
  // Each action is the bold title, a period, then its own text; two findings give items numbered 1
  // and 2.
  EXPECT_EQ(html,
            "<h2>Recommended Actions</h2>\n<div class=\"card\">\n<ul class=\"action-list\">\n"
            "<li><span class=\"action-number\">1</span><strong>Check power supply modules"
            "</strong>. Power alarm events detected - verify all power supply slots are "
            "populated and functioning.</li>\n"
            "<li><span class=\"action-number\">2</span><strong>Replace or reformat external SD "
            "card</strong>. The backup partition is missing on every boot.</li>\n</ul>\n</div>\n");
  // With no findings the list is still written, holding the unnumbered fallback item.
  EXPECT_THAT(written([](HtmlWriter& w) { write_recommended_actions(w, {}); }),
              HasSubstr("<ul class=\"action-list\">\n<li>No specific actions required based on "
                        "the analysis.</li>\n</ul>"));
  // The fallback is absent once real actions are written.
  EXPECT_THAT(html, Not(HasSubstr("No specific actions")));
}

}  // namespace
}  // namespace quorvane
