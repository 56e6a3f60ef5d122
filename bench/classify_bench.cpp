// Classifier throughput on a realistic mix of switcher log lines, against the plain approach
// of running every rule's substring searches on every line.
//
// About 85% of the lines of a real log are INFO lines that no rule names; the rest are warnings,
// errors and a spread of the lines the rules do name. Figures: time per line (time_per_line)
// and message bytes per second (bytes_per_second).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "classify/classifier.h"
#include "core/text.h"

#include "line_bench.h"

namespace quorvane {
namespace {

// One synthetic log line, already split into the level, module and message that
// `classify_event_into` and `naive_rule` take as separate arguments.
struct Line {
  std::string level;
  std::string module;
  std::string message;
};

// `snprintf` fills a 256-byte stack buffer, so a result longer than 255 characters would be cut
// short. Every pattern in this file stays well under that.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, args...);
  return buf;
}

// Ordinary INFO traffic that no rule names, from the modules that write most of it. Some lines
// carry texts that resemble the rules' keys (EDID, BCPU, port, status) as real traffic does.
Line info_line(std::mt19937& rng) {
  // `n(max)` yields a value from 1 to max inclusive. For example, `n(4)` is `rng() % 4 + 1`, one
  // of 1, 2, 3 or 4. C++ leaves the order of the `n()` calls within one `format` call unspecified,
  // so the exact numbers may differ between compilers, while the seed still fixes the sequence for
  // one build.
  auto n = [&rng](int max) { return static_cast<int>(rng() % static_cast<unsigned>(max)) + 1; };
  // Twenty outcomes: cases 0 to 18 and the default (19) each get about one INFO line in twenty.
  switch (rng() % 20) {
    case 0:
      return {"INFO", "SwitchMgr",
              format("Switch request: input %d -> output %d (video)", n(32), n(32))};
    case 1:
      return {"INFO", "HdmiRx", format("BCPU%d: Port %d HPD asserted", n(16), n(4))};
    case 2:
      return {"INFO", "Hdcp",
              format("BCPU%d: HDCP 2.2 authentication successful on port %d", n(16), n(4))};
    case 3:
      return {"INFO", "TempMon",
              format("Temperature sensor %d reading %d C, within limits", n(8), 30 + n(20))};
    case 4:
      return {"INFO", "FanCtl",
              format("Fan %d speed %d RPM, duty cycle %d%%", n(4), 2000 + n(3000), n(100))};
    case 5:
      return {"INFO", "IcspMgr",
              format("Received ICSP packet from device %d:%d:%d, length %d", 5000 + n(100), n(4), 0,
                     n(512))};
    case 6:
      return {"INFO", "VideoRtr",
              format("Route change completed in %d ms for output %d", n(500), n(32))};
    case 7:
      return {"INFO", "DpRx",
              format("BCPU%d: link training done, lane count %d, rate 5.4 Gbps", n(16), n(4))};
    case 8:
      return {"INFO", "CfgMgr", format("Config variable videoMode=%d saved to flash", n(8))};
    case 9:
      return {"INFO", "EdidMgr",
              format("EDID read from sink on output %d, %d bytes, checksum ok", n(32), 128 * n(4))};
    case 10:
      return {"INFO", "HdmiRx",
              format("Timing detected 1920x1080p60 on input %d, deep colour off", n(32))};
    case 11:
      return {"INFO", "Snmp", format("SNMP trap sent to 192.168.1.%d community public", n(254))};
    case 12:
      return {"INFO", "WebSrv", format("HTTP GET /api/status from 10.0.0.%d returned 200", n(254))};
    case 13:
      return {
          "INFO", "SysMon",
          format("Heartbeat from BCPU%d ok, uptime %d s, load %d%%", n(16), n(1000000), n(100))};
    case 14:
      return {"INFO", "AudioRtr", format("Audio format change on input %d: PCM 48kHz 2ch", n(32))};
    case 15:
      return {"INFO", "IcsDev", format("Device %d:1:0 reported status %d", 5000 + n(100), n(4))};
    case 16:
      return {"INFO", "NetWrk",
              format("Connection from 10.0.0.%d accepted on socket %d", n(254), n(64))};
    case 17:
      return {"INFO", "I2cDrv",
              format("BCPU%d: I2C bus %d idle, %d transfers queued", n(16), n(4), n(8))};
    case 18:
      return {"INFO", "HdmiTx",
              format("BCPU%d: scaler output set to 3840x2160 30Hz on port %d", n(16), n(4))};
    default:
      return {"INFO", "SwitchMgr",
              format("Preset %d recalled by user admin, %d routes applied", n(64), n(32))};
  }
}

// Warnings, errors and the lines the rules name.
Line other_line(std::mt19937& rng) {
  auto n = [&rng](int max) { return static_cast<int>(rng() % static_cast<unsigned>(max)) + 1; };
  // Twenty-four outcomes, not all equal in weight. Cases 16 to 18 give the unstable-signal warning
  // 3/24 (12.5%) of these lines, cases 19 and 20 give the device timeout 2/24, and the default
  // covers 23 only.
  switch (rng() % 24) {
    case 0:
      return {"INFO", "Mcpu", format("MCPU 1.6.%d starting up", n(20))};
    case 1:
      // A fixed text with no numbers, so it needs no `format`; the literal becomes the
      // `std::string` member.
      return {"INFO", "Mcpu", "Reset reason: Watchdog timeout"};
    case 2:
      return {"INFO", "NetWrk", format("Telnet shell opened from 10.0.0.%d", n(254))};
    case 3:
      return {"INFO", "NetWrk", "Telnet shell closed"};
    case 4:
      return {"ERROR", "I2cDrv",
              format("BCPU%d: I2C error on bus %d, status 0x%02x", n(16), n(4), n(255))};
    case 5:
      return {"WARN", "I2cDrv", format("BCPU%d: I2C read #%d/3 failed", n(16), n(3))};
    case 6:
      return {"INFO", "BrdMgr",
              format("BCPU%d: HDMI Input Board v1.%d.%d.%d", n(16), n(9), n(9), n(99))};
    case 7:
      return {"INFO", "BrdMgr", format("BCPU%d: Fully operational", n(16))};
    case 8:
      return {"INFO", "EdidMgr", format("BCPU%d: EDID cleared on port %d", n(16), n(4))};
    case 9:
      return {"WARN", "BrdMgr", format("BCPU%d Status fetch failed", n(16))};
    case 10:
      return {"INFO", "Clock", format("System time adjusted by %d seconds", n(7200))};
    case 11:
      return {"ERROR", "PwrMon", format("AC SLOT %d fault detected", n(2))};
    case 12:
      return {"ERROR", "CfgMgr", format("BCPU%d cfgvar read failed on port %d", n(16), n(4))};
    case 13:
      return {"WARN", "NetWrk", "PING TIMEOUT on 10.0.0.1"};
    case 14:
      return {"ERROR", "Config", "Invalid value for videoMode, default used"};
    case 15:
      return {"INFO", "BrdMgr", format("BCPU%d: Board detected", n(16))};
    case 16:
    case 17:
    case 18:
      return {"WARN", "HdmiRx", format("BCPU%d: unstable input signal on port %d", n(16), n(4))};
    case 19:
    case 20:
      return {"ERROR", "IcspMgr", format("Send to device %d:1:0 timed out", 5000 + n(100))};
    case 21:
      return {"WARN", "EdidMgr", format("failed to get EDID for Output %d", n(32))};
    case 22:
      return {"INFO", "IcsDev", format("System %d Online", n(20))};
    default:
      return {"WARN", "FanCtl", format("Fan %d speed below threshold", n(4))};
  }
}

// The fixed seed 2026 makes every run build the same lines. Each line first draws `pick`, then its
// generator draws further values from the same `rng`, so changing one template shifts every line
// after it. With `info_share` 0.85, about 17,000 of 20,000 lines are INFO traffic.
std::vector<Line> make_lines(double info_share, std::size_t count) {
  std::mt19937 rng(2026);
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  std::vector<Line> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    lines.push_back(pick(rng) < info_share ? info_line(rng) : other_line(rng));
  return lines;
}

const std::vector<Line>& mix() {
  // This function-local static is built once, on first use, before any timed loop. Both mix
  // benchmarks therefore run over the identical 20,000 lines.
  static const std::vector<Line> lines = make_lines(0.85, 20000);
  return lines;
}

// Same as `mix()`, but with a share of 1.0 so that only `info_line` is used. The figure shows what
// lines that yield no event cost.
const std::vector<Line>& info_only() {
  static const std::vector<Line> lines = make_lines(1.0, 20000);
  return lines;
}

// The plain approach: every rule's substring tests, in order, on every line, until one holds.
int naive_rule(std::string_view level, std::string_view module, std::string_view message) {
  // Every test below searches this one view, so `trim` runs once per line rather than once per
  // search.
  const std::string_view m = trim(message);
  // Each call scans the whole message. An INFO line that no rule names pays for every search down
  // to the final `return 0`, which is the cost this approach is measured on.
  auto has = [m](std::string_view s) { return m.find(s) != std::string_view::npos; };
  // The returned numbers are only this function's own rule order. Its caller just compares them
  // with 0.
  if (has("MCPU") && has("starting up")) return 1;
  if (has("Reset reason:")) return 2;
  if (has("Arming reboot")) return 3;
  if (has("resetting processor")) return 4;
  if (has("Reboot waiting for")) return 5;
  if (module == "IcsDev" && has("System") && has("Online")) return 6;
  if (module == "IcsDev" && has("Device") && has("Offline")) return 7;
  if (module == "NetWrk" && has("Telnet shell") && has("opened")) return 8;
  if (module == "NetWrk" && has("Telnet shell") && has("closed")) return 9;
  // The module test is computed once and shared by the three I2C rules below.
  const bool i2c = contains_icase(module, "i2c");
  if (i2c && has("I2C read") && has("failed")) return 10;
  if (i2c && has("I2C error")) return 11;
  if (i2c && has("I2C status") && (has("unsuccessful") || has("never ready"))) return 12;
  if (has("board fault condition")) return 13;
  if (has("Failed to go Fully operational")) return 14;
  if (has("Attempting fault recovery")) return 15;
  if (has("Board unavailable")) return 16;
  if (has("Rebooting board")) return 17;
  if (has("Fully operational")) return 18;
  if (has("Board detected")) return 19;
  int found = 0;
  if (m.find(':') != std::string_view::npos && has(" v")) found = 20;
  if (has("EDID cleared on port")) return 21;
  if (has("failed to get EDID")) return 22;
  if (has("Status fetch failed")) return 23;
  if (has("in suspended state")) return 24;
  if (has("Partition") && has("not found")) return 25;
  if (has("AC SLOT") && (has("empty") || has("fault"))) return 26;
  if (has("Power roll-up alarm")) return 27;
  if (has("Board RX check") && has("failed")) return 28;
  if (has("Stack/Error") && (has("Failed to send") || has("Failed to open"))) return 29;
  if (has("Unable to parse VIC")) return 30;
  if (m.starts_with("NULL ") && has("transport quality")) return 31;
  if (has("PING TIMEOUT")) return 32;
  if (has("System time adjusted by ")) return 33;
  if (has("cfgvar")) return 34;
  // This matches by level and module alone, whatever the text, e.g. "Invalid value for videoMode,
  // default used".
  if (level == "ERROR" && module == "Config") return 35;
  if (found) return found;
  // These are fallbacks: any ERROR or WARN line no rule named is still kept, so 0 comes back only
  // for INFO lines that match no rule.
  if (level == "ERROR") return 36;
  if (level == "WARN") return 37;
  return 0;
}

// All lines share one default timestamp and file name. Only the line number `n` (counting from 1)
// varies from line to line.
void classify_lines(benchmark::State& state, const std::vector<Line>& lines) {
  const Timestamp ts{};
  classify_every_line(
      state, lines,
      [&](std::vector<LogEvent>& out, EventArena& arena, const Line& l, std::int64_t n) {
        classify_event_into(out, arena, ts, l.level, l.module, l.message, "messages.log", n);
      });
  // Bytes count the message alone, not the level or module.
  set_line_counters(state, lines, [](const Line& l) { return l.message.size(); });
}

// The plain approach decides by its substring searches; the lines it keeps are then handed to
// the classifier, so that both approaches build the same events.
void naive_lines(benchmark::State& state, const std::vector<Line>& lines) {
  // `kept` holds the events of the last timed iteration, in which only lines passing `naive_rule`
  // reached the classifier.
  const Timestamp ts{};
  const std::vector<LogEvent> kept = classify_every_line(
      state, lines,
      [&](std::vector<LogEvent>& out, EventArena& arena, const Line& l, std::int64_t n) {
        if (naive_rule(l.level, l.module, l.message) != 0)
          classify_event_into(out, arena, ts, l.level, l.module, l.message, "messages.log", n);
      });
  // This check runs after timing. It classifies every line directly and compares the number of
  // events with `kept`. If the substring filter dropped a line the classifier would turn into an
  // event, the counts differ and the run is reported as an error. Only counts are compared, so
  // line number 1 for every line does not matter here.
  std::vector<LogEvent> direct;
  EventArena arena;
  for (const Line& l : lines)
    classify_event_into(direct, arena, ts, l.level, l.module, l.message, "messages.log", 1);
  if (direct.size() != kept.size()) state.SkipWithError("the plain approach missed events");
  // Bytes again cover the message alone, as in `classify_lines`, so both approaches report on the
  // same input.
  set_line_counters(state, lines, [](const Line& l) { return l.message.size(); });
}

// The classifier on the realistic mix, to be read against `BM_NaiveRulesMix` on the same lines.
void BM_ClassifyMix(benchmark::State& state) {
  classify_lines(state, mix());
}
void BM_NaiveRulesMix(benchmark::State& state) {
  naive_lines(state, mix());
}
void BM_ClassifyInfoNoEvent(benchmark::State& state) {
  classify_lines(state, info_only());
}
// The plain approach on INFO-only lines. Here `naive_rule` returns 0 on every line, so the timed
// loop is pure searching with no events built.
void BM_NaiveRulesInfoNoEvent(benchmark::State& state) {
  naive_lines(state, info_only());
}

// These four pairs set each approach against the other on the same line set: the mix, then INFO
// lines only.
BENCHMARK(BM_ClassifyMix);
BENCHMARK(BM_NaiveRulesMix);
BENCHMARK(BM_ClassifyInfoNoEvent);
BENCHMARK(BM_NaiveRulesInfoNoEvent);

}  // namespace
}  // namespace quorvane
