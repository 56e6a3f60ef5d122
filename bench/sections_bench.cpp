// The report's sections without the embedded logs: a large synthetic case, the growth of each
// large section with its input (Google Benchmark fits the complexity), and the sections of the
// directories of a real fleet.
//
// Large case: 50,000 timeline entries in 50 sessions, a 128 by 128 switch matrix with all
// three switches routed and every port labelled, and 10,000 finding sources over 100 findings.
// QUORVANE_BENCH_FLEET names a folder of log directories (such as the whole-run corpus,
// build/bench-corpus); BM_FleetSections analyses each once and then times writing the
// sections of all of them, the share of a whole run that the sections cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "intake/finder.h"
#include "report/device_sections.h"
#include "report/report.h"
#include "report/uptime_sections.h"
#include "report/verdict_sections.h"

namespace quorvane {
namespace {

std::vector<TimelineEntry> timeline(std::int64_t entries, std::int64_t sessions) {
  std::vector<TimelineEntry> out;
  out.reserve(static_cast<std::size_t>(entries));
  const std::int64_t per_session = std::max<std::int64_t>(1, entries / sessions);
  for (std::int64_t i = 0; i < entries; ++i) {
    TimelineEntry e;
    e.timestamp = "2026-01-15T08:00:00";
    e.severity = kAllSeverities[static_cast<std::size_t>(i % 5)];
    if (i % per_session == 0) {
      e.category = "session_start";
      e.session_idx = i / per_session;
      e.label = "Session " + std::to_string(i / per_session + 1) + " Start";
    } else {
      e.category = "board_fault";
      e.label = "BCPU" + std::to_string(i % 16 + 1) + " Board Fault (reason 17)";
      e.source = SourceRef{"2026-01-15.log", i + 1};
      if (i % 7 == 0) e.coalesced_count = i;
      if (i % 11 == 0) {
        e.estimated = true;
        e.original_timestamp = "2070-01-01T00:00:13";
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<Finding> findings(std::int64_t sources, std::int64_t count) {
  std::vector<Finding> out;
  for (std::int64_t f = 0; f < count; ++f) {
    Finding finding{
        Severity::high, "BCPU" + std::to_string(f) + " fault/recovery loop", "Detail.", {}};
    for (std::int64_t s = f; s < sources; s += count)
      finding.sources.push_back(SourceRef{"messages.log", s + 1});
    out.push_back(std::move(finding));
  }
  return out;
}

void add_matrix(AnalysisResults& r, std::int64_t side) {
  for (std::int64_t vm = 0; vm < 3; ++vm) {
    SwitchMatrix& m = r.shell_config.switch_matrices[vm];
    m.n_inputs = side;
    m.n_outputs = side;
    for (std::int64_t i = 1; i <= side; ++i) m.connections.insert({i, (i + vm) % side + 1});
  }
  for (std::int64_t p = 1; p <= side; ++p) {
    r.localinf.video_in[p] = "Input " + std::to_string(p) + " & co";
    r.localinf.video_out[p] = "Output " + std::to_string(p);
  }
}

// The page of results without log files: the frame and the sections.
void run_report(benchmark::State& state, const AnalysisResults& results) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string page = generate_report(results, EmbeddedLogs{}, local_now()).text();
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_ReportSectionsLarge(benchmark::State& state) {
  AnalysisResults r;
  r.timeline_events = timeline(50'000, 50);
  r.findings = findings(10'000, 100);
  add_matrix(r, 128);
  run_report(state, r);
}
BENCHMARK(BM_ReportSectionsLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimelineEntries(benchmark::State& state) {
  AnalysisResults r;
  r.timeline_events = timeline(state.range(0), std::max<std::int64_t>(1, state.range(0) / 1000));
  run_report(state, r);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TimelineEntries)
    ->RangeMultiplier(4)
    ->Range(3'125, 200'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_FindingSources(benchmark::State& state) {
  AnalysisResults r;
  r.findings = findings(state.range(0), 100);
  run_report(state, r);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindingSources)
    ->RangeMultiplier(4)
    ->Range(625, 160'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// N is the number of grid cells: a side of 16, 32, 64, 128 and 256 ports.
void BM_SwitchMatrixCells(benchmark::State& state) {
  AnalysisResults r;
  add_matrix(r, state.range(0));
  run_report(state, r);
  state.SetComplexityN(state.range(0) * state.range(0));
}
BENCHMARK(BM_SwitchMatrixCells)
    ->RangeMultiplier(2)
    ->Range(16, 256)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The section writers alone over every directory of a fleet.
void BM_FleetSections(benchmark::State& state) {
  const char* fleet = std::getenv("QUORVANE_BENCH_FLEET");
  if (!fleet) {
    state.SkipWithError("QUORVANE_BENCH_FLEET is not set");
    return;
  }
  std::vector<AnalysisResults> all;
  for (const std::filesystem::path& dir : find_dgx_directories(fleet)) {
    if (auto r = analyze_directory(dir)) all.push_back(std::move(*r));
  }
  for (auto _ : state) {
    for (const AnalysisResults& r : all) {
      HtmlWriter w;
      write_power_supplies(w, r.shell_config);
      write_center_board_statistics(w, r.shell_config);
      write_connected_devices(w, r.master_data, r.localinf);
      write_channel_status(w, r.shell_config, r.localinf);
      write_switch_matrix(w, r.shell_config, r.localinf, nullptr);
      write_restart_events(w, r.sessions);
      write_reboot_statistics(w, r.sessions);
      write_event_timeline(w, r.timeline_events, nullptr);
      write_findings(w, r.findings, nullptr);
      write_bcpu_health(w, r.bcpu_health, nullptr);
      write_edid_activity(w, r.edid_analysis);
      write_error_summary(w, r.error_summary);
      write_recommended_actions(w, r.findings);
      std::string out = std::move(w).str();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["directories"] = static_cast<double>(all.size());
}
BENCHMARK(BM_FleetSections)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvane
