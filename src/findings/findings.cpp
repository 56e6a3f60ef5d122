#include "findings/findings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "core/text.h"
#include "findings/char_cut.h"

namespace quorvane {
namespace {

// Configuration errors count as one unique error when their first 60 characters agree.
constexpr std::size_t kConfigPrefixChars = 60;
constexpr std::size_t kConfigListed = 5;
constexpr std::int64_t kFaultLoopMin = 3;
constexpr std::int64_t kI2CFailureMin = 5;
constexpr std::size_t kIcspMin = 5;
// Fault gaps at or above an hour belong to separate episodes, not to one loop.
constexpr double kCycleGapMax = 3600.0;

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string num(std::int64_t n) {
  return std::to_string(n);
}

std::string presync_text(Timestamp ts) {
  return plain_form(ts) + " (pre-sync)";
}

// A cascade's time: clock text when it is real, else the switcher's own reading.
std::string cascade_time(const I2CCascade& c) {
  return c.real_time ? clock_text(c.timestamp) : presync_text(c.timestamp);
}

std::string session_time(const Session& s) {
  return s.last_real_timestamp ? clock_text(*s.last_real_timestamp) : "unknown";
}

std::vector<SourceRef> optional_source(const std::optional<SourceRef>& src) {
  if (src) return {*src};
  return {};
}

std::string bcpu_list(const I2CCascade& c) {
  std::vector<std::string> names;
  for (const auto& b : c.bcpus) names.push_back("BCPU" + b);
  return join(names, ", ");
}

bool unexplained(const I2CCascade& c) {
  return !c.reboot_related && !c.log_collection;
}

// Events of one type in event order, with the (file, line) of each.
struct TypedEvents {
  std::vector<const LogEvent*> events;
  std::vector<SourceRef> sources;
  std::int64_t count() const { return static_cast<std::int64_t>(events.size()); }
};

TypedEvents events_of(const std::vector<LogEvent>& events, EventType type) {
  TypedEvents out;
  for (const auto& ev : events) {
    if (ev.event_type != type) continue;
    out.events.push_back(&ev);
    out.sources.push_back({ev.filename, ev.line_num});
  }
  return out;
}

std::string detail_or_empty(const LogEvent& ev) {
  const std::string* d = ev.text("detail");
  return d ? *d : std::string();
}

// Boards in the order of their names compared as text (so BCPU10 comes before BCPU2).
std::vector<const BCPUHealth*> boards_by_name(const OrderedMap<BCPUHealth>& health) {
  std::vector<const BCPUHealth*> boards;
  for (const auto& [name, h] : health) boards.push_back(&h);
  std::stable_sort(boards.begin(), boards.end(),
                   [](const BCPUHealth* a, const BCPUHealth* b) { return a->name < b->name; });
  return boards;
}

// {'5': 3, '?': 1}
std::string reason_map(const OrderedMap<std::int64_t>& reasons) {
  std::string out = "{";
  bool first = true;
  for (const auto& [code, count] : reasons) {
    if (!first) out += ", ";
    first = false;
    out += "'" + code + "': " + num(count);
  }
  return out + "}";
}

// " Average cycle interval: …" from the gaps between neighbouring real fault instants that
// lie strictly between 0 and an hour; empty when none does.
std::string cycle_sentence(const std::vector<Timestamp>& faults) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 1; i < faults.size(); ++i) {
    const double gap = seconds_between(faults[i], faults[i - 1]);
    if (gap > 0.0 && gap < kCycleGapMax) {
      sum += gap;
      ++n;
    }
  }
  if (n == 0) return {};
  const double mean = sum / static_cast<double>(n);
  if (mean < 60.0) return " Average cycle interval: " + fixed_decimals(mean, 0) + " seconds.";
  return " Average cycle interval: " + fixed_decimals(mean / 60.0, 1) + " minutes.";
}

// Entries ordered by count, highest first, equal counts in their given order.
std::vector<std::pair<std::string, std::int64_t>> by_count(
    std::vector<std::pair<std::string, std::int64_t>> items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return items;
}

class FindingList {
 public:
  void add(Severity severity, std::string title, std::string detail,
           std::vector<SourceRef> sources) {
    items_.push_back({severity, std::move(title), std::move(detail), std::move(sources)});
  }
  std::vector<Finding> sorted() && {
    std::stable_sort(items_.begin(), items_.end(), [](const Finding& a, const Finding& b) {
      return severity_rank(a.severity) < severity_rank(b.severity);
    });
    return std::move(items_);
  }

 private:
  std::vector<Finding> items_;
};

void cascade_findings(const std::vector<I2CCascade>& cascades, FindingList& out) {
  for (const auto& c : cascades) {
    if (c.log_collection) continue;
    if (c.reboot_related) {
      out.add(Severity::info, "I2C errors during intentional reboot (expected behavior)",
              "At " + cascade_time(c) + ", I2C errors occurred on BCPUs " + bcpu_list(c) + " (" +
                  num(c.count) + " error events) immediately before: " +
                  c.reboot_detail.value_or("System reboot") +
                  ". This is normal behavior when the system is rebooting.",
              c.sources);
    } else {
      out.add(Severity::critical, "I2C cascade failure across BCPUs " + bcpu_list(c),
              "At " + cascade_time(c) + ", I2C communication failed simultaneously on " +
                  num(static_cast<std::int64_t>(c.bcpus.size())) + " BCPUs (" + num(c.count) +
                  " error events). This pattern triggers an MCPU hard reboot.",
              c.sources);
    }
  }
}

void controlled_reboot_findings(const std::vector<Session>& sessions,
                                const std::vector<I2CCascade>& cascades, FindingList& out) {
  // An unexplained cascade is the more likely cause of any reboot, so the armed reboots are
  // not reported as controlled while one exists.
  if (std::any_of(cascades.begin(), cascades.end(), unexplained)) return;
  for (const auto& s : sessions) {
    if (!s.reboot_armed) continue;
    const std::string type = s.reboot_type && !s.reboot_type->empty() ? *s.reboot_type : "unknown";
    out.add(Severity::info, "MCPU reboot at " + session_time(s),
            "The system performed a reboot: " + type, optional_source(s.end_reason_source));
  }
}

void restart_findings(const std::vector<Session>& sessions, FindingList& out) {
  for (const auto& s : sessions) {
    if (s.end_reason == kEndAcPowerCycle) {
      out.add(Severity::critical, "AC power cycle at " + session_time(s),
              "The system restarted with a power-on reset without going through a normal "
              "shutdown sequence (no 'Arming reboot' detected). This indicates an AC power "
              "cycle or unexpected power loss.",
              optional_source(s.end_reason_source));
    } else if (s.end_reason == kEndUnexpectedReboot) {
      out.add(Severity::critical, "Unexpected reboot at " + session_time(s),
              "The MCPU stopped without a normal shutdown sequence (no 'Arming reboot' or "
              "subsystem suspension detected). Logs stopped abruptly and the next boot reported "
              "'software reset', indicating the MCPU may have crashed or been externally reset.",
              optional_source(s.end_reason_source));
    }
  }
}

void fault_loop_findings(const std::vector<const BCPUHealth*>& boards, FindingList& out) {
  for (const BCPUHealth* h : boards) {
    if (h->board_faults < kFaultLoopMin) continue;
    out.add(Severity::critical,
            h->name + " stuck in fault/recovery loop (" + num(h->board_faults) + " faults)",
            h->name + " experienced " + num(h->board_faults) +
                " board fault events (reason codes: " + reason_map(h->fault_reasons) + "), " +
                num(h->recoveries) + " recovery attempts, " + num(h->unavailable_count) +
                " unavailable events." + cycle_sentence(h->fault_timestamps),
            h->fault_sources);
  }
}

void edid_storm_findings(const EdidAnalysis& edid, FindingList& out) {
  for (const auto& s : edid.storms) {
    out.add(Severity::info, "Excessive EDID requests on BCPU" + s.bcpu + " port " + s.port,
            "EDID cleared " + num(s.count) + " times with average interval of " +
                fixed_decimals(s.avg_interval, 1) +
                " seconds. This is unusual but not indicative of a fault.",
            s.sources);
  }
}

void i2c_failure_findings(const std::vector<const BCPUHealth*>& boards, FindingList& out) {
  for (const BCPUHealth* h : boards) {
    if (h->i2c_failure_events < kI2CFailureMin || h->board_faults >= kFaultLoopMin) continue;
    out.add(Severity::high, h->name + ": " + num(h->i2c_failure_events) + " I2C failure events",
            num(h->status_fetch_failures) + " status fetch failures, " + num(h->board_faults) +
                " board faults.",
            h->i2c_failure_sources);
  }
}

void edid_fetch_findings(const EdidAnalysis& edid, FindingList& out) {
  std::vector<std::pair<std::string, std::int64_t>> kept;
  std::vector<SourceRef> sources;
  for (const auto& [output, count] : edid.fetch_fails) {
    if (count < 2) continue;
    kept.emplace_back(output, count);
    if (const auto* src = edid.fetch_sources.find(output))
      sources.insert(sources.end(), src->begin(), src->end());
  }
  if (kept.empty()) return;
  std::vector<std::string> list;
  for (const auto& [output, count] : by_count(kept))
    list.push_back("Output " + output + " (" + num(count) + "x)");
  out.add(Severity::moderate,
          "EDID fetch failures on " + num(static_cast<std::int64_t>(kept.size())) + " outputs",
          "Repeated EDID negotiation failures: " + join(list, ", ") +
              ". Check downstream devices and cables on affected outputs.",
          std::move(sources));
}

void config_error_findings(const TypedEvents& errs, FindingList& out) {
  if (errs.events.empty()) return;
  std::set<std::string> unique;  // std::string orders by byte, which is code-point order
  for (const LogEvent* ev : errs.events)
    unique.insert(std::string(first_chars(detail_or_empty(*ev), kConfigPrefixChars)));
  std::vector<std::string> listed;
  for (const auto& u : unique) {
    if (listed.size() == kConfigListed) break;
    listed.push_back(u);
  }
  out.add(Severity::moderate,
          "Configuration errors (" + num(errs.count()) + " events, " +
              num(static_cast<std::int64_t>(unique.size())) + " unique)",
          "Unique errors: " + join(listed, "; "), errs.sources);
}

void rx_check_findings(const OrderedMap<BCPUHealth>& health, FindingList& out) {
  std::vector<std::pair<std::string, std::int64_t>> failing;
  std::vector<SourceRef> sources;
  for (const auto& [name, h] : health) {
    if (h.rx_check_failures <= 0) continue;
    failing.emplace_back(h.name, h.rx_check_failures);
    sources.insert(sources.end(), h.rx_check_sources.begin(), h.rx_check_sources.end());
  }
  if (failing.empty()) return;
  std::vector<std::string> list;
  for (const auto& [name, count] : by_count(failing))
    list.push_back(name + " (" + num(count) + "x)");
  out.add(Severity::moderate,
          "Board RX check failures on " + num(static_cast<std::int64_t>(failing.size())) + " BCPUs",
          "Failed RX checks: " + join(list, ", ") + ". May indicate signal integrity issues.",
          std::move(sources));
}

std::string port_of(const LogEvent& ev) {
  const std::string* p = ev.text("port");
  return p ? *p : std::string("?");
}

void vic_findings(const TypedEvents& vic, FindingList& out) {
  if (vic.events.empty()) return;
  OrderedMap<std::int64_t> per_port;
  for (const LogEvent* ev : vic.events) ++per_port[port_of(*ev)];
  std::vector<std::string> list;
  for (const auto& [port, count] : by_count({per_port.begin(), per_port.end()}))
    list.push_back("port " + port + " (" + num(count) + "x)");
  out.add(Severity::moderate, "VIC parse failures (" + num(vic.count()) + " events)",
          "Unable to parse Video Identification Code on " + join(list, ", ") +
              ". May indicate HDMI/DXLink signal issues.",
          vic.sources);
}

void cfgvar_findings(const TypedEvents& cfg, FindingList& out) {
  if (cfg.events.empty()) return;
  std::set<std::string> ports;  // text order: "1", "10", "2"
  for (const LogEvent* ev : cfg.events) ports.insert(port_of(*ev));
  out.add(Severity::low,
          "cfgvar read timeouts (" + num(cfg.count()) + " events) on ports " +
              join({ports.begin(), ports.end()}, ", "),
          "Configuration variable reads timed out, possibly related to board communication "
          "issues.",
          cfg.sources);
}

}  // namespace

std::string clock_text(Timestamp ts) {
  return plain_form(ts).substr(0, 19);
}

std::vector<Finding> generate_findings(const std::vector<Session>& sessions,
                                       const OrderedMap<BCPUHealth>& bcpu_health,
                                       const EdidAnalysis& edid,
                                       const std::vector<I2CCascade>& cascades,
                                       const ErrorSummary& /*summary*/,
                                       const std::vector<LogEvent>& events,
                                       const ShellConfig& shell_config) {
  FindingList out;
  const auto boards = boards_by_name(bcpu_health);

  // I2C cascades: expected when a reboot was under way, critical otherwise.
  cascade_findings(cascades, out);
  // Reboots the system armed itself.
  controlled_reboot_findings(sessions, cascades, out);
  // Restarts that no shutdown announced.
  restart_findings(sessions, out);
  // Boards that keep faulting and recovering.
  fault_loop_findings(boards, out);
  // Ports that request their EDID again and again.
  edid_storm_findings(edid, out);
  // Boards with many I2C failures that did not fault.
  i2c_failure_findings(boards, out);

  if (const auto power = events_of(events, EventType::power_alarm); !power.events.empty()) {
    out.add(Severity::high, "Power alarm events (" + num(power.count()) + " occurrences)",
            detail_or_empty(*power.events.front()), power.sources);
  }
  edid_fetch_findings(edid, out);
  if (const auto sd = events_of(events, EventType::sd_card_error); !sd.events.empty()) {
    out.add(Severity::moderate, "SD card partition error on every boot",
            detail_or_empty(*sd.events.front()), sd.sources);
  }
  config_error_findings(events_of(events, EventType::config_error), out);
  if (const auto ping = events_of(events, EventType::ping_timeout); !ping.events.empty()) {
    out.add(Severity::moderate, "Network ping timeouts (" + num(ping.count()) + " events)",
            "ICSP stack ping timeouts indicate master-device communication issues.", ping.sources);
  }
  if (const auto icsp = events_of(events, EventType::icsp_stack_failure);
      icsp.events.size() >= kIcspMin) {
    out.add(Severity::high,
            "ICSP stack message transmission failures (" + num(icsp.count()) + " events)",
            "Bulk ICSP message send failures indicate protocol saturation or network "
            "communication breakdown between master and switcher.",
            icsp.sources);
  }
  if (!shell_config.forced_bcpu_reboots.empty()) {
    const std::string list = join(shell_config.forced_bcpu_reboots, ", ");
    out.add(Severity::info, "Forced BCPU reboots configured on startup (" + list + ")",
            "DGX_SHELL_output.log contains shell_start_cmdstr that forces reboots of " + list +
                " on every system startup. This is likely a workaround for known instability.",
            shell_config.forced_bcpu_reboot_sources);
  }
  rx_check_findings(bcpu_health, out);
  vic_findings(events_of(events, EventType::vic_parse_fail), out);
  if (const auto tq = events_of(events, EventType::transport_quality_error); !tq.events.empty()) {
    out.add(Severity::moderate,
            "Transport quality collection errors (" + num(tq.count()) + " events)",
            "NULL values in transport quality metrics. Often appears as a precursor to I2C "
            "cascade failures.",
            tq.sources);
  }
  cfgvar_findings(events_of(events, EventType::cfgvar_timeout), out);

  return std::move(out).sorted();
}

SeverityCounts count_by_severity(const std::vector<Finding>& findings) {
  SeverityCounts counts;
  for (const Finding& f : findings) counts.add(f.severity);
  return counts;
}

}  // namespace quorvane
