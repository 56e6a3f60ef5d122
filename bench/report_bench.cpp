// Embedding the log files in the report page, against `gzip -1 -c` over the same files in the
// same run.
//
// The files are those of the log directory named by QUORVANE_BENCH_LOGS (all *.log files in
// it), or else about 64 MiB of generated switcher log lines in eight files under a temporary
// folder. Figures: input bytes per second (bytes_per_second) and, for the embedding, the size
// of the embedded text relative to the input (page_ratio).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "core/log_text.h"
#include "report/embedded_logs.h"
#include "report/report.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

struct LogFolder {
  fs::path dir;
  std::vector<std::string> names;
  std::int64_t bytes = 0;
  bool generated = false;

  ~LogFolder() {
    std::error_code ec;
    if (generated) fs::remove_all(dir, ec);
  }
};

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, args...);
  return buf;
}

// Log lines in the switcher's grammar: mostly INFO traffic with varying numbers, some warnings
// and errors, one line in fifty ended by CR LF.
std::string generated_log(std::mt19937& rng, std::size_t size) {
  auto n = [&rng](int max) { return static_cast<int>(rng() % static_cast<unsigned>(max)) + 1; };
  std::string out;
  out.reserve(size + 256);
  int ms = 0;
  while (out.size() < size) {
    ms += n(400);
    const int s = ms / 1000;
    out += format("2024-05-01T%02d:%02d:%02d.%03d ", s / 3600 % 24, s / 60 % 60, s % 60, ms % 1000);
    switch (rng() % 10) {
      case 0:
        out +=
            format("INFO  SwitchMgr: Switch request: input %d -> output %d (video)", n(32), n(32));
        break;
      case 1:
        out += format("INFO  HdmiRx: BCPU%d: Port %d HPD asserted", n(16), n(4));
        break;
      case 2:
        out += format("INFO  TempMon: Temperature sensor %d reading %d C, within limits", n(8),
                      30 + n(20));
        break;
      case 3:
        out += format("INFO  FanCtl: Fan %d speed %d RPM, duty cycle %d%%", n(4), 2000 + n(3000),
                      n(100));
        break;
      case 4:
        out += format("INFO  IcspMgr: Received ICSP packet from device %d:%d:0, length %d",
                      5000 + n(100), n(4), n(512));
        break;
      case 5:
        out += format("WARNING Edid: BCPU%d: EDID read retry %d on output %d", n(16), n(5), n(32));
        break;
      case 6:
        out += format("ERROR I2C: BCPU%d: i2c transfer failed addr 0x%02x err %d", n(16), n(127),
                      -n(120));
        break;
      default:
        out += format("INFO  Http: GET /api/status?id=%d 200 %d bytes", n(100000), n(9000));
    }
    out += n(50) == 1 ? "\r\n" : "\n";
  }
  return out;
}

LogFolder& log_folder() {
  static LogFolder folder = [] {
    LogFolder f;
    if (const char* dir = std::getenv("QUORVANE_BENCH_LOGS")) {
      f.dir = dir;
      for (const auto& entry : fs::directory_iterator(f.dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".log") {
          f.names.push_back(entry.path().filename().string());
          f.bytes += static_cast<std::int64_t>(entry.file_size());
        }
      }
      std::sort(f.names.begin(), f.names.end());
      return f;
    }
    std::string tmpl = (fs::temp_directory_path() / "quorvane-report-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    f.dir = tmpl;
    f.generated = true;
    std::mt19937 rng(7);
    for (int i = 0; i < 8; ++i) {
      const std::string name = format("2024-05-%02d.log", i + 1);
      const std::string text = generated_log(rng, 8u << 20);
      std::ofstream(f.dir / name, std::ios::binary)
          .write(text.data(), static_cast<std::streamsize>(text.size()));
      f.names.push_back(name);
      f.bytes += static_cast<std::int64_t>(text.size());
    }
    return f;
  }();
  return folder;
}

// The folder's files embedded by the run's embedder, fed by the log reader as the pipeline
// feeds it, on the calling thread; the analysis itself is left out.
EmbeddedLogs embed(const LogFolder& f) {
  const LogListing listing = list_log_files(f.dir, f.names);
  LogEmbedder embedder(nullptr);
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    embedder.begin_file(i);
    LogTextReader reader(listing.files[i].path, [&](std::shared_ptr<const TextBlock> block) {
      embedder.text(i, std::move(block));
    });
    std::string_view line;
    while (reader.next(line)) {
    }
    embedder.end_file(i, true);
  }
  return embedder.finish(listing);
}

// Compressing and Base64-encoding every file into the page's JSON map.
void BM_EmbedLogFiles(benchmark::State& state) {
  LogFolder& f = log_folder();
  std::size_t json_size = 0;
  for (auto _ : state) {
    EmbeddedLogs logs = embed(f);
    std::vector<ContentPiece> pieces;
    logs.json_pieces(pieces);
    json_size = logs.json_size();
    benchmark::DoNotOptimize(pieces.data());
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
  state.counters["page_ratio"] = static_cast<double>(json_size) / static_cast<double>(f.bytes);
}
BENCHMARK(BM_EmbedLogFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole page of a directory whose records are empty: the embedding plus the frame.
void BM_GenerateReport(benchmark::State& state) {
  LogFolder& f = log_folder();
  AnalysisResults results;
  results.dgx_dir = f.dir;
  results.dir_name = f.dir.filename().string();
  results.log_files = f.names;
  for (auto _ : state) {
    ReportPage page = generate_report(results, embed(f), local_now());
    benchmark::DoNotOptimize(page.head.data());
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_GenerateReport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: `gzip -1 -c` over the same files, output discarded.
void BM_Gzip1(benchmark::State& state) {
  LogFolder& f = log_folder();
  std::string command = "cd '" + f.dir.string() + "' && gzip -1 -c";
  for (const std::string& name : f.names) command += " '" + name + "'";
  command += " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("gzip -1 failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_Gzip1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvane
