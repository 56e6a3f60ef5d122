/*
 * Tests the HTML report from generate_report and its formatting helpers. Each test fills
 * AnalysisResults by hand, renders a whole page with page_of, and cuts out the piece under test
 * with slice. page_of embeds the listed log files only when the results name a directory, as a
 * real run does. The cases cover the status banner, duration and time formatting, the system
 * label, the overview grid and its conditions, the page frame and escaping, section order, and the
 * progress messages passed to a callback.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include "analysis/pipeline.h"
#include "core/platform.h"
#include "report/assets.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

Timestamp at(std::string_view text) {
  // The optional from parse_iso_datetime is dereferenced without a check, so every text given must
  // parse.
  return *parse_iso_datetime(text);
}

// The time the footer is given where a test does not look at it.
const Timestamp kGenerated = at("2026-01-15T08:00:00");

// The text between the first occurrence of begin and the next occurrence of end, both
// included.
std::string slice(const std::string& page, std::string_view begin, std::string_view end) {
  const std::size_t b = page.find(begin);
  // A missing piece becomes a marker string rather than a failure here. The EXPECT_EQ that
  // compares it then prints which begin was not found.
  if (b == std::string::npos) return "<missing " + std::string(begin) + ">";
  // The search for end starts after all of begin, so an end that occurs inside begin itself is not
  // matched.
  const std::size_t e = page.find(end, b + begin.size());
  if (e == std::string::npos) return "<unterminated " + std::string(begin) + ">";
  return page.substr(b, e + end.size() - b);
}

// The whole page of the results, with their listed log files embedded as a run embeds them
// when they name a directory.
std::string page_of(const AnalysisResults& r, Timestamp generated_at) {
  EmbeddedLogs logs;
  // With no directory nothing is embedded and the page gets an empty log map. This is what most
  // tests below rely on.
  if (!r.dgx_dir.empty()) logs = embed_listed_files(list_log_files(r.dgx_dir, r.log_files));
  return generate_report(r, std::move(logs), generated_at).text();
}

Finding finding(std::string_view severity) {
  // The name must be a known severity, since value() is taken without a check. The title and
  // detail are fixed placeholders that no test reads.
  return Finding{severity_from_name(severity).value(), "t", "d", {}};
}

TEST(GenerateReport, StatusBanner) {
  struct Case {
    std::vector<std::string> severities;
    std::string banner;
  };
  // The highest severity picks the class, badge and wording. INFO alone reads as no findings. The
  // count line lists only the severities at or below the top that the banner shows: HIGH omits
  // LOW, MODERATE lists low, and INFO is never counted.
  const Case cases[] = {
      {{},
       "<div class=\"status-banner ok\"><span class=\"status-badge badge-ok\">OK</span>"
       "<span>No significant issues detected</span></div>"},
      {{"INFO", "INFO"},
       "<div class=\"status-banner ok\"><span class=\"status-badge badge-ok\">OK</span>"
       "<span>No significant issues detected</span></div>"},
      {{"CRITICAL"},
       "<div class=\"status-banner critical\"><span class=\"status-badge badge-critical\">"
       "CRITICAL</span><span>1 critical, 0 high, 0 moderate findings</span></div>"},
      {{"CRITICAL", "HIGH", "HIGH", "MODERATE", "LOW", "INFO"},
       "<div class=\"status-banner critical\"><span class=\"status-badge badge-critical\">"
       "CRITICAL</span><span>1 critical, 2 high, 1 moderate findings</span></div>"},
      {{"HIGH", "MODERATE", "MODERATE", "LOW"},
       "<div class=\"status-banner high\"><span class=\"status-badge badge-high\">WARNING</span>"
       "<span>1 high, 2 moderate findings</span></div>"},
      {{"MODERATE", "LOW", "LOW", "INFO"},
       "<div class=\"status-banner moderate\"><span class=\"status-badge badge-moderate\">"
       "ATTENTION</span><span>1 moderate, 2 low findings</span></div>"},
      {{"LOW", "INFO"},
       "<div class=\"status-banner low\"><span class=\"status-badge badge-low\">OK</span>"
       "<span>1 low severity findings only</span></div>"},
  };
  for (const Case& c : cases) {
    AnalysisResults r;
    for (const auto& s : c.severities) r.findings.push_back(finding(s));
    EXPECT_EQ(slice(page_of(r, kGenerated), "<div class=\"status-banner", "</div>"), c.banner);
  }
}

TEST(FormatDuration, Cases) {
  // Seconds are truncated, not rounded: 59.9 gives 0m and 3660.5 gives 1h 1m. Once a span reaches
  // a day, minutes are dropped: 91800 s is 1d 1h 30m, shown as "1d 1h". Spans of -1 or less give
  // "?", while -0.999 still gives 0m.
  const std::pair<std::optional<double>, std::string> cases[] = {
      {std::nullopt, "?"}, {0.0, "0m"},       {59.9, "0m"},       {3599.0, "59m"},
      {3600.0, "1h 0m"},   {3660.5, "1h 1m"}, {91800.0, "1d 1h"}, {86399.0, "23h 59m"},
      {-1.0, "?"},         {-0.999, "0m"},    {-5000.0, "?"},     {10 * 86400.0, "10d 0h"},
  };
  for (const auto& [span, want] : cases)
    EXPECT_EQ(format_duration(span), want) << (span ? std::to_string(*span) : "no span");
  // The later time is the first argument, so the span is a positive 25.5 h, shown as "1d 1h".
  EXPECT_EQ(format_duration(seconds_between(at("2026-01-16T09:30:00"), at("2026-01-15T08:00:00"))),
            "1d 1h");
}

TEST(FormatTimestamp, DropsSecondsWithoutRounding) {
  // The 59.999 seconds do not carry into the minute.
  EXPECT_EQ(format_timestamp(at("2026-01-15T08:05:59.999")), "2026-01-15 08:05");
  EXPECT_EQ(format_timestamp(at("2071-12-31T23:59:59")), "2071-12-31 23:59");
  EXPECT_EQ(format_timestamp(std::nullopt), "?");
}

TEST(ReportSystemLabel, Cases) {
  struct Case {
    std::optional<std::string> device;
    std::optional<std::string> host;
    std::string dir;
    std::string want;
  };
  // The device name comes first, with the hostname in parentheses. An empty string counts as
  // absent, and the directory name is the last fallback before "?".
  const Case cases[] = {
      {"Studio A", "sw-east", "dgx1", "Studio A (sw-east)"},
      {std::nullopt, "sw-east", "dgx1", "sw-east"},
      {"Studio A", std::nullopt, "dgx1", "Studio A"},
      {"Studio A", "", "dgx1", "Studio A"},
      {"", "", "dgx1", "dgx1"},
      {std::nullopt, std::nullopt, "", "?"},
  };
  for (const Case& c : cases) {
    AnalysisResults r;
    r.device_name = c.device;
    // The hostname is read from the network configuration under the key eth1_hostname.
    if (c.host) r.shell_config.network_config.set("eth1_hostname", *c.host);
    r.dir_name = c.dir;
    EXPECT_EQ(_report_system_label(r), c.want);
  }
}

TEST(GenerateReport, OverviewItemsUnderTheirConditions) {
  AnalysisResults r;
  r.log_files = {"a.log", "b.log", "c.log"};
  r.system_info.mcpu_version = "3.1.2";
  // A board with a description shows "name - description", one with an empty description or no
  // entry shows only its name, and all entries are escaped and joined by <br>.
  r.system_info.detected_boards = {"BCPU1", "BCPU2", "BCPU<3>"};
  r.system_info.boards.set("BCPU1", BoardVersion{"Input & scaler", "1.0"});
  r.system_info.boards.set("BCPU2", BoardVersion{"", "1.0"});
  DeviceRecord tx;
  tx.port_type = "TX";
  tx.firmware = "9.9";
  DeviceRecord master;
  master.port_type = "Master";
  master.firmware = "1.6.2";
  // Only the device whose port type is Master gives the master firmware, which is shown with a "v"
  // prefix. The TX device's firmware is ignored.
  r.master_data.devices = {tx, master};
  Session s1;
  s1.first_real_timestamp = at("2026-01-15T08:00:30");
  s1.last_real_timestamp = at("2026-01-16T09:30:59");
  Session s2;  // no real times
  Session s3;
  s3.first_real_timestamp = at("2026-01-17T00:00:00");
  // The period runs from s1's first real time to its last. s2 has no times, and s3's later start
  // does not extend the end. 25 h 30 min 29 s shows as "1d 1h".
  r.sessions = {s1, s2, s3};
  r.time_filter = TimeWindow{at("2026-01-15T08:00:00"), std::nullopt};
  r.shell_config.model = "AMX DGX 32";
  r.shell_config.serial = "SN1";
  r.shell_config.master_ip = "10.0.0.5";
  r.shell_config.build_date = "Jan 1 2025";
  // The status "OK" is shown as "Ok", and the missing required wattage as "?".
  r.shell_config.power_system = PowerSystem{"OK", "1200w", std::nullopt, {}};
  r.shell_config.forced_bcpu_reboots = {"BCPU3", "BCPU4"};

  const auto item = [](std::string_view label, std::string_view value) {
    return "<div class=\"info-item\"><span class=\"info-label\">" + std::string(label) +
           "</span><span class=\"info-value\">" + std::string(value) + "</span></div>\n";
  };
  // The slice ends where the grid's closing div is followed by its container's closing div. A
  // stray item after Forced BCPU Reboots would therefore change the result.
  EXPECT_EQ(slice(page_of(r, kGenerated), "<div class=\"info-grid\">", "</div>\n</div>\n"),
            "<div class=\"info-grid\">\n" + item("MCPU Firmware", "v3.1.2") +
                item("Master Firmware", "v1.6.2") +
                item("Detected Boards", "BCPU1 - Input &amp; scaler<br>BCPU2<br>BCPU&lt;3&gt;") +
                item("Log Files Analyzed", "3") +
                item("Log Period", "2026-01-15 08:00 to 2026-01-16 09:30 (1d 1h)") +
                item("Time Filter", "from 2026-01-15 08:00") + item("Model", "AMX DGX 32") +
                item("Serial", "SN1") + item("Master IP", "10.0.0.5") +
                item("Build Date", "Jan 1 2025") +
                item("Power Status", "Ok \u2014 1200w available / ? required") +
                item("Forced BCPU Reboots on Startup", "BCPU3, BCPU4") + "</div>\n");
}

TEST(GenerateReport, OverviewOfEmptyResultsAndVariants) {
  const auto grid = [](const AnalysisResults& r) {
    return slice(page_of(r, kGenerated), "<div class=\"info-grid\">", "</div>\n</div>\n");
  };
  AnalysisResults r;
  // With empty results the only item shown is the log-file count, even when it is zero.
  EXPECT_EQ(grid(r),
            "<div class=\"info-grid\">\n<div class=\"info-item\"><span class=\"info-label\">"
            "Log Files Analyzed</span><span class=\"info-value\">0</span></div>\n</div>\n");

  // Only the first master counts; a firmware with its own "V" keeps it; a window with one
  // side gives no Log Period; an empty power status reads Unknown.
  DeviceRecord m1, m2;
  m1.port_type = m2.port_type = "Master";
  m2.firmware = "2.0";
  r.master_data.devices = {m1, m2};
  Session s;
  s.last_real_timestamp = at("2026-01-16T09:30:00");
  r.sessions = {s};
  r.time_filter = TimeWindow{at("2026-01-15T08:00:00"), at("2026-02-01T17:00:00")};
  r.shell_config.power_system = PowerSystem{"", std::nullopt, "800w", {}};
  std::string g = grid(r);
  // The first master has no firmware, and the second master's firmware is not used in its place.
  EXPECT_EQ(g.find("Master Firmware"), std::string::npos);
  EXPECT_EQ(g.find("Log Period"), std::string::npos);
  // A window with both ends reads "from ... until ...".
  EXPECT_NE(g.find(">from 2026-01-15 08:00 until 2026-02-01 17:00<"), std::string::npos);
  EXPECT_NE(g.find(">Unknown \u2014 ? available / 800w required<"), std::string::npos);

  r.master_data.devices = {m2};
  r.master_data.devices[0].firmware = "V2.0";
  // A window with only an end reads "until ...".
  r.time_filter = TimeWindow{std::nullopt, at("2026-02-01T17:00:00")};
  g = grid(r);
  EXPECT_NE(g.find(">V2.0<"), std::string::npos);
  EXPECT_NE(g.find(">until 2026-02-01 17:00<"), std::string::npos);
}

TEST(GenerateReport, FrameAndEscaping) {
  testing::TempDir t;
  // Windows names cannot hold < or >: there the folder's name has the quote it allows.
  const bool posix = testing::kPosix;
  AnalysisResults r;
  r.dir_name = posix ? "dgx <a&b>" : "dgx 'a&b'";
  // t.write creates the folder from the UTF-8 name and returns the file's path; its parent is the
  // log directory.
  r.dgx_dir = t.write(platform::path_from_utf8(r.dir_name + "/x.log"), "hello\n").parent_path();
  r.log_files = {"x.log"};
  r.device_name = "<script>alert('x')</script>";
  // The fractional seconds let the footer check below show that seconds are kept and the fraction
  // dropped.
  const std::string page = page_of(r, at("2026-03-04T05:06:07.890123"));

  // rfind from position 0 only matches at the start, so this checks that the page begins with this
  // exact head.
  EXPECT_EQ(
      page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n",
                 0),
      0u);
  // The device name feeds the title and the heading. Its apostrophes become &#x27;, and the raw
  // script tag must not appear anywhere in the page.
  const std::string label = "&lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt;";
  EXPECT_EQ(slice(page, "<title>", "</title>"), "<title>DGX Log Analysis - " + label + "</title>");
  EXPECT_EQ(slice(page, "<h1>", "</h1>"),
            "<h1>DGX Switcher Log Analysis \u2014 " + label + "</h1>");
  EXPECT_EQ(slice(page, "<p class=\"subtitle\">", "</p>"),
            posix ? "<p class=\"subtitle\">dgx &lt;a&amp;b&gt;</p>"
                  : "<p class=\"subtitle\">dgx &#x27;a&amp;b&#x27;</p>");
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);

  // One style element: the shared sheet, then the viewer rules.
  const std::string style = slice(page, "<style>\n", "</style>");
  // The style element holds the report sheet followed directly by the viewer sheet, with nothing
  // between them.
  EXPECT_EQ(style, "<style>\n" + std::string(get_report_css().view()) +
                       std::string(report_assets::viewer_css().view()) + "</style>");
  EXPECT_NE(style.find(".modal-overlay"), std::string::npos);
  // No second style element opens after the first one closes.
  EXPECT_EQ(page.find("<style", page.find("</style>")), std::string::npos);

  // Footer last in the container, then the dialog, then the one script.
  const std::size_t footer = page.find("<div class=\"footer\">Report generated by quorvane on ");
  // The container's closing div comes right before the modal. The modal is followed by the script,
  // whose map starts with the x.log entry.
  const std::size_t dialog = page.find(
      "</div>\n<div id=\"log-modal\" class=\"modal-overlay\" "
      "onclick=\"closeModalOnOverlay(event)\">\n<div class=\"modal\">\n<div class=\"modal-header\">"
      "<span class=\"modal-title\" id=\"modal-title\">Log File</span><button class=\"modal-close\" "
      "onclick=\"closeModal()\">&times;</button></div>\n<div class=\"modal-content\" "
      "id=\"modal-content\"></div>\n</div>\n</div>\n<script>\nconst logFilesCompressed = "
      "{\"x.log\": \"H4sI");
  ASSERT_NE(footer, std::string::npos);
  ASSERT_NE(dialog, std::string::npos);
  EXPECT_GT(dialog, footer);
  EXPECT_NE(page.find("function openLogViewer(", dialog), std::string::npos);
  // 26 is the length of the expected closing text, so the page must end exactly with it.
  EXPECT_EQ(page.substr(page.size() - 26), "</script>\n</body>\n</html>\n");
  // The footer shows the time it was given, to the second.
  EXPECT_EQ(slice(page, "<div class=\"footer\">", "</div>"),
            "<div class=\"footer\">Report generated by quorvane on 2026-03-04 05:06:07</div>");
}

// Results in which every section has something to show.
AnalysisResults results_with_every_section() {
  AnalysisResults r;
  r.shell_config.power_system =
      PowerSystem{"ok", "1200w", "800w", {PowerSupply{1, "Good", "300w", "12V", "PS", "S1"}}};
  r.shell_config.center_stats = {CenterStats{}};
  DeviceRecord tx;
  tx.port_type = "TX";
  tx.port_num = 1;
  r.master_data.devices = {tx};
  r.shell_config.channels = ChannelTable{{Channel{1, "BCPU1", true, "1080p", "PCM"}}, {}, 1, 0};
  r.shell_config.switch_matrices[0].n_inputs = 8;
  r.shell_config.switch_matrices[0].n_outputs = 4;
  Session first;
  first.first_real_timestamp = at("2026-01-15T08:00:00");
  first.last_real_timestamp = at("2026-01-16T08:00:00");
  first.end_reason = "Unexpected reboot";
  r.sessions = {first, Session{}};
  r.timeline_events.resize(1);
  r.timeline_events[0].timestamp = "2026-01-15T08:00:00";
  r.findings = {finding("HIGH")};
  r.bcpu_health.set("BCPU1", BCPUHealth{});
  r.edid_analysis.fetch_fails.set("3", 2);
  return r;
}

TEST(GenerateReport, SectionsInPageOrder) {
  const std::string page = page_of(results_with_every_section(), kGenerated);
  const std::string_view order[] = {
      "<h2>System Overview</h2>",     "<h2>Power Supplies ",
      "<h2>Center Board Statistics ", "<h2>Connected Devices ",
      "<h2>Channel Status (",         "<h2>Switch Matrix ",
      "<h2>Restart Events</h2>",      "<h2>Unexpected Reboot Statistics</h2>",
      "<h2>Event Timeline</h2>",      "<h2>Findings</h2>",
      "<h2>BCPU Health</h2>",         "<h2>EDID Activity</h2>",
      "<h2>Error Summary</h2>",       "<h2>Recommended Actions</h2>",
      "<div class=\"footer\">",       "<div id=\"log-modal\"",
  };
  // Each block must be found exactly once, after the block before it. Starting previous at 0 works
  // because the page head comes before the first heading.
  std::size_t previous = 0;
  for (const std::string_view block : order) {
    const std::size_t found = page.find(block);
    ASSERT_NE(found, std::string::npos) << block;
    EXPECT_GT(found, previous) << block;
    EXPECT_EQ(page.find(block, found + 1), std::string::npos) << "twice: " << block;
    previous = found;
  }
  // Without data only the sections that are always there remain.
  const std::string bare = page_of(AnalysisResults{}, kGenerated);
  // The heading after System Overview is Restart Events, so every optional section between them is
  // absent.
  EXPECT_EQ(bare.find("<h2>", bare.find("<h2>System Overview</h2>") + 1),
            bare.find("<h2>Restart Events</h2>"));
  for (const std::string_view always :
       {"Restart Events", "Event Timeline", "Error Summary", "Recommended Actions"})
    EXPECT_NE(bare.find("<h2>" + std::string(always) + "</h2>"), std::string::npos) << always;
  for (const std::string_view never :
       {"Unexpected Reboot Statistics", "Findings", "BCPU Health", "EDID Activity"})
    EXPECT_EQ(bare.find("<h2>" + std::string(never)), std::string::npos) << never;
}

// The log files' compression is told by the embedder as the pipeline reads them; the page
// tells that the HTML is being built, then the sections' own texts.
TEST(GenerateReport, ProgressMessages) {
  // Only a.log is written; b.log is listed but missing, yet it still gets a compression message
  // and an entry.
  testing::TempDir t;
  t.write("a.log", "x\n");
  AnalysisResults r;
  r.dgx_dir = t.path();
  r.log_files = {"a.log", "b.log"};
  std::vector<std::string> progress;
  const auto record = [&](std::string_view s) { progress.emplace_back(s); };
  // The same callback goes to the embedder and to the page. The compression messages, with their
  // 1-based numbering over the listed files, therefore come before the page's own messages.
  const ReportPage page = generate_report(
      r, embed_listed_files(list_log_files(t.path(), r.log_files), record), kGenerated, record);
  EXPECT_EQ(progress,
            (std::vector<std::string>{
                "    Compressing log file 1/2: a.log (0.0 MB)...",
                "    Compressing log file 2/2: b.log (0.0 MB)...", "    Building report HTML...",
                "    Building timeline (0 events)...", "    Building findings (0)...",
                "    Building BCPU health, EDID, and error summary..."}));
  // The page carries both entries, the missing file's empty.
  EXPECT_NE(page.text().find("const logFilesCompressed = {\"a.log\": \"H4sI"), std::string::npos);
  EXPECT_NE(page.text().find(", \"b.log\": \"\"};\n"), std::string::npos);
  // The page's text is its head, then the logs' JSON, then its tail. The size check shows that
  // nothing else is added between or around them.
  EXPECT_EQ(page.text().size(), page.head.size() + page.logs.json_size() + page.tail.size());

  progress.clear();
  AnalysisResults every = results_with_every_section();
  every.timeline_events.resize(1234);
  every.findings.resize(12);
  // With no embedded logs the expected messages start at the switch matrix. The counts come from
  // the results: an 8×4 matrix, 1234 events and 12 findings.
  generate_report(every, EmbeddedLogs{}, kGenerated, record);
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "    Building switch matrix (8\u00d74)...",
                          "    Building timeline (1234 events)...", "    Building findings (12)...",
                          "    Building BCPU health, EDID, and error summary..."}));
}

}  // namespace
}  // namespace quorvane
