// Writes a system report whose sections all have content, for the browser tests:
//   write_sections_page <log folder> <page>
// The folder must hold "messages.log" and "it's & <b>.log"; both are embedded. Findings and
// timeline entries cite lines of them; port labels, device models, finding texts and timeline
// labels carry markup and script that the page must show as text. Each hostile text sets
// window.__pwned if it ever runs.
#include <exception>
#include <iostream>

#include "analysis/pipeline.h"
#include "core/atomic_file.h"
#include "core/timestamp.h"
#include "report/report.h"

namespace {

using namespace quorvane;

constexpr char kMessages[] = "messages.log";
constexpr char kOddName[] = "it's & <b>.log";

TimelineEntry entry(std::string ts, std::string label, std::string severity, std::string category,
                    std::optional<SourceRef> source = std::nullopt) {
  TimelineEntry e;
  e.timestamp = std::move(ts);
  e.label = std::move(label);
  e.severity = severity_from_label(severity).value();
  e.category = std::move(category);
  e.source = std::move(source);
  return e;
}

AnalysisResults fixture(const std::filesystem::path& dir) {
  AnalysisResults r;
  r.dgx_dir = dir;
  r.dir_name = dir.filename().string();
  r.log_files = {kMessages, kOddName};
  r.device_name = "<script>window.__pwned = 'device'</script>";

  r.findings = {
      Finding{Severity::critical,
              "BCPU3 fault/recovery loop <script>window.__pwned = 'title'</script>",
              "Detail with &amp; and <b>tags</b>.",
              {{kMessages, 120}, {kOddName, 3}}},
      Finding{Severity::moderate, "Something moderate", "No sources.", {}},
  };

  Session s0;
  s0.first_real_timestamp = parse_iso_datetime("2026-01-10T08:00:00");
  s0.last_real_timestamp = parse_iso_datetime("2026-01-12T09:00:00");
  s0.end_reason = "Unexpected reboot";
  s0.end_reason_source = SourceRef{kMessages, 150};
  Session s1;
  s1.first_real_timestamp = parse_iso_datetime("2026-01-12T09:05:00");
  s1.last_real_timestamp = parse_iso_datetime("2026-01-15T10:00:00");
  r.sessions = {s0, s1};

  TimelineEntry start0 = entry("2026-01-10T08:00:00", "Session 1", "info", "session_start");
  start0.session_idx = 0;
  TimelineEntry start1 = entry("2026-01-12T09:05:00", "Session 2", "info", "session_start");
  start1.session_idx = 1;
  TimelineEntry quiet = entry("2026-01-13T00:00:00", "Clock adjusted", "moderate", "clock_adjust",
                              SourceRef{kOddName, 2});
  quiet.estimated = true;
  quiet.original_timestamp = "2071-01-01T00:00:00 <i>\"x\"</i>";
  r.timeline_events = {
      start0,
      entry("2026-01-11T10:00:00", "Board fault <img src=x onerror=\"window.__pwned = 'label'\">",
            "critical", "board_fault", SourceRef{kMessages, 42}),
      start1,
      quiet,
      entry("2026-01-14T00:00:00", "Telnet login", "low", "telnet_login"),
  };

  // A 16 by 16 grid with every kind of route; hostile labels on the routed ports.
  SwitchMatrix both;
  both.n_inputs = 16;
  both.n_outputs = 16;
  both.connections = {{1, 2}, {5, 5}};
  SwitchMatrix video = both;
  video.connections = {{3, 4}, {6, 7}};
  SwitchMatrix audio = both;
  audio.connections = {{3, 4}, {16, 16}};
  r.shell_config.switch_matrices = {{0, both}, {1, video}, {2, audio}};
  r.shell_config.section_lines.switch_matrix = 7;
  r.localinf.video_in[1] = "<script>window.__pwned = 'in'</script>";
  r.localinf.video_out[2] = "\"><img src=x onerror=\"window.__pwned = 'out'\">";
  r.localinf.audio_in[3] = "Studio A & B";
  r.localinf.audio_out[4] = "Amp &amp; rack";

  DeviceRecord tx;
  tx.port_type = "TX";
  tx.port_num = 1;
  tx.model = "<script>window.__pwned = 'model'</script>";
  tx.firmware = "1.0";
  r.master_data.devices = {tx};

  PowerSupply psu;
  psu.slot = 1;
  psu.status = "Fault";
  psu.model = "\"><img src=x onerror=\"window.__pwned = 'psu'\">";
  r.shell_config.power_system = PowerSystem{"fault", "1200w", "800w", {psu}};
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_sections_page <log folder> <page>\n";
    return 2;
  }
  try {
    const AnalysisResults results = fixture(argv[1]);
    // Embedded as a run embeds them: read by the pipeline, compressed as they are read.
    EmbeddedLogs logs = embed_listed_files(list_log_files(results.dgx_dir, results.log_files));
    write_file_atomically(argv[2], generate_report(results, std::move(logs), local_now()).pieces());
  } catch (const std::exception& e) {
    std::cerr << "write_sections_page: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
