// The reading path's per-line work: the line grammar alone, and the grammar followed by the
// classifier, over whole log lines as a switcher writes them.
//
// The lines: mostly INFO traffic from the modules that write most of it; one in fifty a warning,
// an error or a line the rules name (a big real folder has an event on one line in a few
// hundred); and some lines that are not log lines at all
// (continuations of a stack trace, banners, lines with a malformed time). Figures: time per
// line (time_per_line) and line bytes per second (bytes_per_second).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "classify/classifier.h"
#include "intake/log_line.h"

#include "line_bench.h"

namespace quorvane {
namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, args...);
  return buf;
}

// The module and message of one line: ordinary traffic, then warnings, errors and the lines
// the rules name.
std::string body(std::mt19937& rng) {
  auto n = [&rng](int max) { return static_cast<int>(rng() % static_cast<unsigned>(max)) + 1; };
  const auto pick = static_cast<unsigned>(rng() % 1000);
  if (pick < 980) {
    switch (pick % 17) {
      case 0:
        return format("INFO  VidSw: Route VM%d: input %d -> output %d", n(4), n(32), n(32));
      case 1:
        return format("INFO  BcpuMgr: BCPU%d: temperature %d C, load %d%%", n(16), 30 + n(40),
                      n(100));
      case 2:
        return format("INFO  Dxlink: Port %d link quality %d%%", n(32), n(100));
      case 3:
        return format("INFO  Icsp: Keepalive to master 192.168.10.%d acknowledged", n(254));
      case 4:
        return format("INFO  NetWrk: DHCP lease renewed for 192.168.10.%d", n(254));
      case 5:
        return format("INFO  Http: GET /api/v1/status from 192.168.10.%d 200 (%d ms)", n(254),
                      n(900));
      case 6:
        return format("INFO  SysMgr: Watchdog kicked (interval %d ms)", n(999));
      case 7:
        return format("INFO  AudMix: Audio level in %d: -%d dB", n(16), n(40));
      case 8:
        return format("INFO  EdidMgr: EDID for input %d unchanged", n(32));
      case 9:
        return format("INFO  Hdcp: HDCP 2.2 authentication successful on port %d", n(32));
      case 10:
        return format("INFO  Power: Power supply %d output %d W", n(4), 300 + n(300));
      case 11:
        return format("INFO  IcsDev: Device 500%d port %d level %d updated", n(4), n(16), n(9999));
      case 12:
        return format("INFO  Ntp: Poll 192.168.10.%d: offset -%d ms, delay %d ms", n(254), n(99),
                      n(999));
      case 13:
        return format("INFO  Config: Variable videoMode=%d saved", n(8));
      case 14:
        return format("INFO  Scaler: Scaler %d mode 3840x2160p30", n(8));
      case 15:
        return format("INFO  Fan: Fan %d speed %d rpm", n(4), 1500 + n(2000));
      default:
        return format("INFO  BcpuI2c: I2C bus %d scan complete: %d devices", n(4), n(8));
    }
  }
  switch (pick % 12) {
    case 0:
      return format("WARN  Thermal: Sensor %d above %d C", n(8), 60 + n(20));
    case 1:
      return format("ERROR Http: POST /api/v1/route from 192.168.10.%d failed", n(254));
    case 2:
      return format("INFO  BcpuMgr: BCPU%d: HDMI Input Board v1.%d.%d.%d", n(16), n(9), n(9),
                    n(99));
    case 3:
      return format("INFO  BcpuMgr: BCPU%d: Fully operational", n(16));
    case 4:
      return format("WARN  BcpuI2c: BCPU%d: I2C read #%d/3 failed", n(16), n(3));
    case 5:
      return format("INFO  NetWrk: Telnet shell opened from 10.0.0.%d", n(254));
    case 6:
      return format("INFO  IcsDev: System %d Online", n(20));
    case 7:
      return format("ERROR Config: Invalid value for videoMode, default used");
    case 8:
      return format("WARN  EdidMgr: failed to get EDID for Output %d", n(32));
    case 9:
      return format("INFO  Clock: System time adjusted by %d seconds", n(7200));
    case 10:
      return format("INFO  Mcpu: MCPU 1.6.%d starting up", n(20));
    default:
      return format("ERROR Scaler: Scaler %d lost lock", n(8));
  }
}

// Lines with their line ends, as the reader hands them over; about one in fifty is not a log
// line.
std::vector<std::string> make_lines(std::size_t count) {
  std::mt19937 rng(2026);
  std::vector<std::string> lines;
  lines.reserve(count);
  int ms = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ms += static_cast<int>(rng() % 900) + 1;
    const int s = ms / 1000;
    const int day = 1 + s / 86400 % 28;
    std::string line;
    switch (rng() % 50) {
      case 0:
        line = "    at bcpu_poll_task+0x1c4 (bcpu_mgr.c:812)";
        break;
      case 1:
        line = format("2024-05-%02dT%02d:%02d:%02d.%04d INFO  Http: four fraction digits", day,
                      s / 3600 % 24, s / 60 % 60, s % 60, ms % 10000);
        break;
      default:
        line = format("2024-05-%02dT%02d:%02d:%02d.%03d ", day, s / 3600 % 24, s / 60 % 60, s % 60,
                      ms % 1000) +
               body(rng);
    }
    line += '\n';
    lines.push_back(std::move(line));
  }
  return lines;
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> all = make_lines(20000);
  return all;
}

void BM_ParseLines(benchmark::State& state) {
  const auto& all = lines();
  for (auto _ : state) {
    std::size_t parsed = 0;
    for (const std::string& l : all) {
      const std::optional<LogLine> p = parse_line(l);
      if (p) parsed += p->message.size();
    }
    benchmark::DoNotOptimize(parsed);
  }
  set_line_counters(state, all, [](const std::string& l) { return l.size(); });
}

// What the reading loop does with each line: the grammar, then the classifier on the lines
// that are log lines.
void BM_ParseAndClassifyLines(benchmark::State& state) {
  const auto& all = lines();
  classify_every_line(
      state, all,
      [](std::vector<LogEvent>& out, EventArena& arena, const std::string& l, std::int64_t n) {
        const std::optional<LogLine> p = parse_line(l);
        if (p)
          classify_event_into(out, arena, p->timestamp, p->level, p->module, p->message,
                              "messages.log", n);
      });
  set_line_counters(state, all, [](const std::string& l) { return l.size(); });
}

BENCHMARK(BM_ParseLines);
BENCHMARK(BM_ParseAndClassifyLines);

}  // namespace
}  // namespace quorvane
