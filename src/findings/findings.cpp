/*
 * Turns sessions, per-board health, the EDID analysis, I2C cascades, events and the shell capture
 * into a list of findings. Each rule below checks one pattern against fixed thresholds and adds
 * findings to a FindingList. Through make_finding, a finding's severity, title and detail are
 * fixed from its kind and subject variant. texts_of reads the subject alternative that belongs to
 * each kind, so a kind must always be added with that subject type. generate_findings runs the
 * rules in a fixed order and then stable-sorts by severity rank, so within one severity the rule
 * order is the report order.
 */
#include "findings/findings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "core/text.h"
#include "findings/char_cut.h"

namespace quorvane {
namespace {

// Configuration errors count as one unique error when their first 60 characters agree.
constexpr std::size_t kConfigPrefixChars = 60;
// At most this many distinct configuration-error prefixes are named in the detail. They are taken
// in text order, not by frequency.
constexpr std::size_t kConfigListed = 5;
// A board with at least this many board faults is a fault loop. The I2C-failure rule uses the same
// threshold to exclude such boards, so a board gets at most one of the two findings.
constexpr std::int64_t kFaultLoopMin = 3;
constexpr std::int64_t kI2CFailureMin = 5;
// ICSP stack failures are reported only from this many events, while power, SD card, ping and
// transport quality findings need a single event.
constexpr std::size_t kIcspMin = 5;
// Fault gaps at or above an hour belong to separate episodes, not to one loop.
constexpr double kCycleGapMax = 3600.0;

// The digits after the first "BCPU" that a digit follows; absent without one.
std::optional<std::string> bcpu_number(std::string_view name) {
  // Each search restarts one byte past the previous match. So in "BCPU-BCPU07" the match at 0 has
  // no digits and is passed over, and the match at 5 yields "07", with the leading zero kept.
  for (std::size_t at = name.find("BCPU"); at != std::string_view::npos;
       at = name.find("BCPU", at + 1)) {
    std::size_t end = at + 4;
    while (end < name.size() && is_digit(name[end])) ++end;
    // The digits are returned as text, not as a number, which is why bcpu_list adds the "BCPU"
    // prefix back.
    if (end > at + 4) return std::string(name.substr(at + 4, end - at - 4));
  }
  return std::nullopt;
}

// Events of one type in event order, with the (file, line) of each.
struct TypedEvents {
  // Parallel to sources: sources[i] is the reference of events[i]. The pointers point into the
  // caller's event vector, which must outlive this record.
  std::vector<const LogEvent*> events;
  std::vector<SourceRef> sources;
  std::int64_t count() const { return static_cast<std::int64_t>(events.size()); }
};

TypedEvents events_of(const std::vector<LogEvent>& events, EventType type) {
  TypedEvents out;
  for (const auto& ev : events) {
    if (ev.event_type != type) continue;
    out.events.push_back(&ev);
    out.sources.push_back(ev.source());
  }
  return out;
}

std::string detail_or_empty(const LogEvent& ev) {
  // A missing detail becomes empty text. For configuration errors, this puts every detail-less
  // event into one shared empty prefix.
  return ev.text_or(Detail::detail, "");
}

// Boards in the order of their names compared as text (so BCPU10 comes before BCPU2).
std::vector<const BCPUHealth*> boards_by_name(const OrderedMap<BCPUHealth>& health) {
  std::vector<const BCPUHealth*> boards;
  // The pointers point into the health map, so the map must outlive the returned vector. Boards
  // with equal names keep map order because the sort is stable.
  for (const auto& [name, h] : health) boards.push_back(&h);
  std::stable_sort(boards.begin(), boards.end(),
                   [](const BCPUHealth* a, const BCPUHealth* b) { return a->name < b->name; });
  return boards;
}

// The mean of the gaps between neighbouring real fault instants that lie strictly between 0
// and an hour; absent when none does.
std::optional<double> mean_fault_gap(const std::vector<Timestamp>& faults) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 1; i < faults.size(); ++i) {
    const double gap = seconds_between(faults[i], faults[i - 1]);
    // Gaps that are zero, negative or at least kCycleGapMax are skipped rather than averaged. So
    // gaps of 30, 90 and 7200 seconds give (30 + 90) / 2 = 60.
    if (gap > 0.0 && gap < kCycleGapMax) {
      sum += gap;
      ++n;
    }
  }
  // With fewer than two instants, or with no gap in range, the mean is absent, and cycle_sentence
  // then adds nothing to the detail.
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

// Entries ordered by count, highest first, equal counts in their given order.
std::vector<std::pair<std::string, std::int64_t>> by_count(
    std::vector<std::pair<std::string, std::int64_t>> items) {
  // The stable sort is what keeps ties in their incoming order, for example an OrderedMap's
  // first-occurrence order.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return items;
}

BoardSubject board_subject(const BCPUHealth& h) {
  // Fills only the fields that the fault-loop and I2C-failure texts share. fault_loop_findings
  // adds the reasons, recoveries, unavailable count and mean gap itself.
  BoardSubject b;
  b.board = h.name;
  b.number = bcpu_number(h.name);
  b.board_faults = h.board_faults;
  b.i2c_failure_events = h.i2c_failure_events;
  b.status_fetch_failures = h.status_fetch_failures;
  return b;
}

// ---------------------------------------------------------------------------------------------
// Texts: each kind's severity, title and detail, written from its subject.

constexpr Severity severity_of(FindingKind kind) {
  switch (kind) {
    case FindingKind::cascade_failure:
    case FindingKind::ac_power_cycle:
    case FindingKind::unexpected_reboot:
    case FindingKind::fault_loop:
      return Severity::critical;
    case FindingKind::i2c_failures:
    case FindingKind::power_alarms:
    case FindingKind::icsp_stack_failures:
      return Severity::high;
    case FindingKind::edid_fetch_failures:
    case FindingKind::sd_card_error:
    case FindingKind::config_errors:
    case FindingKind::ping_timeouts:
    case FindingKind::rx_check_failures:
    case FindingKind::vic_parse_failures:
    case FindingKind::transport_quality_errors:
      return Severity::moderate;
    case FindingKind::cfgvar_timeouts:
      return Severity::low;
    // The kinds listed here break out to the final return, and so does any value outside the
    // enumerators: all of them get Severity::info.
    case FindingKind::reboot_cascade:
    case FindingKind::controlled_reboot:
    case FindingKind::edid_storm:
    case FindingKind::forced_bcpu_reboots:
      break;
  }
  return Severity::info;
}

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

std::string count_of(std::size_t n) {
  return num(static_cast<std::int64_t>(n));
}

// A cascade's time: clock text when it is real, else the switcher's own reading.
std::string cascade_time(const CascadeSubject& c) {
  // A real time is cut to clock_text's first 19 characters. A switcher reading keeps its whole
  // plain form and is marked as pre-sync.
  return c.real_time ? clock_text(c.time) : plain_form(c.time) + " (pre-sync)";
}

std::string session_time(const SessionEndSubject& s) {
  // A session that never recorded a real timestamp prints "unknown" instead of a time.
  return s.last_real_time ? clock_text(*s.last_real_time) : "unknown";
}

std::string bcpu_list(const CascadeSubject& c) {
  std::vector<std::string> names;
  for (const auto& b : c.bcpus) names.push_back("BCPU" + b);
  return join(names, ", ");
}

// {'5': 3, '?': 1}
std::string reason_map(const OrderedMap<std::int64_t>& reasons) {
  // Codes are quoted and counts are not, in the map's order. An empty map gives "{}".
  std::string out = "{";
  bool first = true;
  for (const auto& [code, count] : reasons) {
    if (!first) out += ", ";
    first = false;
    out += "'" + code + "': " + num(count);
  }
  return out + "}";
}

// " Average cycle interval: …", or empty without a mean.
std::string cycle_sentence(std::optional<double> mean) {
  if (!mean) return {};
  // Means under a minute print as whole seconds, longer ones as minutes with one decimal. So 45.4
  // gives "45 seconds" and 150 gives "2.5 minutes".
  if (*mean < 60.0) return " Average cycle interval: " + fixed_decimals(*mean, 0) + " seconds.";
  return " Average cycle interval: " + fixed_decimals(*mean / 60.0, 1) + " minutes.";
}

// "{prefix}{item}{infix}{count}x)" per entry, joined with ", ".
std::string tally_list(const TallySubject& t, std::string_view prefix) {
  std::vector<std::string> list;
  for (const auto& [item, count] : t.counts)
    list.push_back(std::string(prefix) + item + " (" + num(count) + "x)");
  return join(list, ", ");
}

struct Texts {
  std::string title;
  std::string detail;
};

// Each case takes the subject with std::get for the alternative its kind is built with. A kind
// added with another subject type makes std::get throw std::bad_variant_access.
Texts texts_of(FindingKind kind, const FindingSubject& subject) {
  switch (kind) {
    case FindingKind::reboot_cascade: {
      const auto& c = std::get<CascadeSubject>(subject);
      // When the cascade carries no reboot detail, the sentence names "System reboot" instead.
      return {"I2C errors during intentional reboot (expected behavior)",
              "At " + cascade_time(c) + ", I2C errors occurred on BCPUs " + bcpu_list(c) + " (" +
                  num(c.events) + " error events) immediately before: " +
                  c.reboot_detail.value_or("System reboot") +
                  ". This is normal behavior when the system is rebooting."};
    }
    case FindingKind::cascade_failure: {
      const auto& c = std::get<CascadeSubject>(subject);
      return {"I2C cascade failure across BCPUs " + bcpu_list(c),
              "At " + cascade_time(c) + ", I2C communication failed simultaneously on " +
                  count_of(c.bcpus.size()) + " BCPUs (" + num(c.events) +
                  " error events). This pattern triggers an MCPU hard reboot."};
    }
    case FindingKind::controlled_reboot: {
      const auto& s = std::get<SessionEndSubject>(subject);
      // An absent reboot type and an empty one both print "unknown".
      const std::string type =
          s.reboot_type && !s.reboot_type->empty() ? *s.reboot_type : "unknown";
      return {"MCPU reboot at " + session_time(s), "The system performed a reboot: " + type};
    }
    case FindingKind::ac_power_cycle:
      return {"AC power cycle at " + session_time(std::get<SessionEndSubject>(subject)),
              "The system restarted with a power-on reset without going through a normal "
              "shutdown sequence (no 'Arming reboot' detected). This indicates an AC power "
              "cycle or unexpected power loss."};
    case FindingKind::unexpected_reboot:
      return {"Unexpected reboot at " + session_time(std::get<SessionEndSubject>(subject)),
              "The MCPU stopped without a normal shutdown sequence (no 'Arming reboot' or "
              "subsystem suspension detected). Logs stopped abruptly and the next boot "
              "reported 'software reset', indicating the MCPU may have crashed or been "
              "externally reset."};
    case FindingKind::fault_loop: {
      const auto& b = std::get<BoardSubject>(subject);
      return {b.board + " stuck in fault/recovery loop (" + num(b.board_faults) + " faults)",
              b.board + " experienced " + num(b.board_faults) +
                  " board fault events (reason codes: " + reason_map(b.fault_reasons) + "), " +
                  num(b.recoveries) + " recovery attempts, " + num(b.unavailable) +
                  " unavailable events." + cycle_sentence(b.mean_fault_gap)};
    }
    case FindingKind::edid_storm: {
      const auto& s = std::get<EdidStormSubject>(subject);
      return {"Excessive EDID requests on BCPU" + s.bcpu + " port " + s.port,
              "EDID cleared " + num(s.count) + " times with average interval of " +
                  fixed_decimals(s.avg_interval, 1) +
                  " seconds. This is unusual but not indicative of a fault."};
    }
    case FindingKind::i2c_failures: {
      const auto& b = std::get<BoardSubject>(subject);
      return {b.board + ": " + num(b.i2c_failure_events) + " I2C failure events",
              num(b.status_fetch_failures) + " status fetch failures, " + num(b.board_faults) +
                  " board faults."};
    }
    case FindingKind::power_alarms: {
      const auto& e = std::get<EventsSubject>(subject);
      return {"Power alarm events (" + num(e.events) + " occurrences)", e.first_detail};
    }
    case FindingKind::edid_fetch_failures: {
      const auto& t = std::get<TallySubject>(subject);
      return {"EDID fetch failures on " + count_of(t.counts.size()) + " outputs",
              "Repeated EDID negotiation failures: " + tally_list(t, "Output ") +
                  ". Check downstream devices and cables on affected outputs."};
    }
    case FindingKind::sd_card_error:
      return {"SD card partition error on every boot",
              std::get<EventsSubject>(subject).first_detail};
    case FindingKind::config_errors: {
      const auto& c = std::get<ConfigErrorsSubject>(subject);
      return {"Configuration errors (" + num(c.events) + " events, " + num(c.unique) + " unique)",
              "Unique errors: " + join(c.listed, "; ")};
    }
    case FindingKind::ping_timeouts:
      return {"Network ping timeouts (" + num(std::get<EventsSubject>(subject).events) + " events)",
              "ICSP stack ping timeouts indicate master-device communication issues."};
    case FindingKind::icsp_stack_failures:
      return {"ICSP stack message transmission failures (" +
                  num(std::get<EventsSubject>(subject).events) + " events)",
              "Bulk ICSP message send failures indicate protocol saturation or network "
              "communication breakdown between master and switcher."};
    case FindingKind::forced_bcpu_reboots: {
      const std::string list = join(std::get<NamesSubject>(subject).names, ", ");
      return {"Forced BCPU reboots configured on startup (" + list + ")",
              "DGX_SHELL_output.log contains shell_start_cmdstr that forces reboots of " + list +
                  " on every system startup. This is likely a workaround for known "
                  "instability."};
    }
    case FindingKind::rx_check_failures: {
      const auto& t = std::get<TallySubject>(subject);
      return {"Board RX check failures on " + count_of(t.counts.size()) + " BCPUs",
              "Failed RX checks: " + tally_list(t, "") + ". May indicate signal integrity issues."};
    }
    case FindingKind::vic_parse_failures: {
      const auto& t = std::get<TallySubject>(subject);
      return {"VIC parse failures (" + num(t.events) + " events)",
              "Unable to parse Video Identification Code on " + tally_list(t, "port ") +
                  ". May indicate HDMI/DXLink signal issues."};
    }
    case FindingKind::transport_quality_errors:
      return {"Transport quality collection errors (" +
                  num(std::get<EventsSubject>(subject).events) + " events)",
              "NULL values in transport quality metrics. Often appears as a precursor to I2C "
              "cascade failures."};
    case FindingKind::cfgvar_timeouts: {
      const auto& n = std::get<NamesSubject>(subject);
      return {"cfgvar read timeouts (" + num(n.events) + " events) on ports " + join(n.names, ", "),
              "Configuration variable reads timed out, possibly related to board communication "
              "issues."};
    }
  }
  // Reached only for a kind value outside the enumerators, which gets an empty title and detail.
  return {};
}

// ---------------------------------------------------------------------------------------------
// The rules.

class FindingList {
 public:
  void add(FindingKind kind, FindingSubject subject, std::vector<SourceRef> sources) {
    // The texts are built here, once, from the subject as it is at the time of adding.
    items_.push_back(make_finding(kind, std::move(subject), std::move(sources)));
  }
  // Rvalue-qualified because it moves items_ out, so it is called as std::move(list).sorted(). The
  // stable sort keeps the order of adding within one severity.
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
    // Cascades that log collection caused give no finding of either kind.
    if (c.log_collection) continue;
    CascadeSubject subject{c.timestamp, c.real_time, c.bcpus, c.count, std::nullopt};
    // Only reboot-related cascades carry the reboot detail into their text. Unexplained ones keep
    // nullopt and become critical cascade_failure findings.
    if (c.reboot_related) {
      subject.reboot_detail = c.reboot_detail;
      out.add(FindingKind::reboot_cascade, std::move(subject), c.sources);
    } else {
      out.add(FindingKind::cascade_failure, std::move(subject), c.sources);
    }
  }
}

bool unexplained(const I2CCascade& c) {
  return !c.reboot_related && !c.log_collection;
}

std::vector<SourceRef> optional_source(const std::optional<SourceRef>& src) {
  if (src) return {*src};
  return {};
}

void controlled_reboot_findings(const std::vector<Session>& sessions,
                                const std::vector<I2CCascade>& cascades, FindingList& out) {
  // An unexplained cascade is the more likely cause of any reboot, so the armed reboots are
  // not reported as controlled while one exists.
  if (std::any_of(cascades.begin(), cascades.end(), unexplained)) return;
  for (const auto& s : sessions) {
    // Only sessions whose reboot was armed are reported. A session without an end-reason source
    // gives a finding with no references.
    if (!s.reboot_armed) continue;
    out.add(FindingKind::controlled_reboot, SessionEndSubject{s.last_real_timestamp, s.reboot_type},
            optional_source(s.end_reason_source));
  }
}

void restart_findings(const std::vector<Session>& sessions, FindingList& out) {
  for (const auto& s : sessions) {
    // Sessions with any other end reason produce nothing here.
    if (s.end_reason == kEndAcPowerCycle) {
      out.add(FindingKind::ac_power_cycle, SessionEndSubject{s.last_real_timestamp, std::nullopt},
              optional_source(s.end_reason_source));
    } else if (s.end_reason == kEndUnexpectedReboot) {
      out.add(FindingKind::unexpected_reboot,
              SessionEndSubject{s.last_real_timestamp, std::nullopt},
              optional_source(s.end_reason_source));
    }
  }
}

void fault_loop_findings(const std::vector<const BCPUHealth*>& boards, FindingList& out) {
  for (const BCPUHealth* h : boards) {
    if (h->board_faults < kFaultLoopMin) continue;
    BoardSubject b = board_subject(*h);
    b.fault_reasons = h->fault_reasons;
    b.recoveries = h->recoveries;
    b.unavailable = h->unavailable_count;
    // The instants are used in the order fault_timestamps holds them, so the mean relies on them
    // being chronological.
    b.mean_fault_gap = mean_fault_gap(h->fault_timestamps);
    out.add(FindingKind::fault_loop, std::move(b), h->fault_sources);
  }
}

void edid_storm_findings(const EdidAnalysis& edid, FindingList& out) {
  for (const auto& s : edid.storms)
    out.add(FindingKind::edid_storm, EdidStormSubject{s.bcpu, s.port, s.count, s.avg_interval},
            s.sources);
}

void i2c_failure_findings(const std::vector<const BCPUHealth*>& boards, FindingList& out) {
  for (const BCPUHealth* h : boards) {
    // Needs kI2CFailureMin or more failures and fewer than kFaultLoopMin faults. A board with 6
    // failures and 3 faults is left to the fault-loop rule.
    if (h->i2c_failure_events < kI2CFailureMin || h->board_faults >= kFaultLoopMin) continue;
    out.add(FindingKind::i2c_failures, board_subject(*h), h->i2c_failure_sources);
  }
}

void edid_fetch_findings(const EdidAnalysis& edid, FindingList& out) {
  std::vector<std::pair<std::string, std::int64_t>> kept;
  std::vector<SourceRef> sources;
  for (const auto& [output, count] : edid.fetch_fails) {
    // Outputs with a single fetch failure are ignored. All remaining outputs share one finding,
    // and their sources are concatenated in map order.
    if (count < 2) continue;
    kept.emplace_back(output, count);
    if (const auto* src = edid.fetch_sources.find(output))
      sources.insert(sources.end(), src->begin(), src->end());
  }
  if (kept.empty()) return;
  // The event count stays 0 because the title counts outputs, not events.
  out.add(FindingKind::edid_fetch_failures, TallySubject{0, by_count(std::move(kept))},
          std::move(sources));
}

void config_error_findings(const TypedEvents& errs, FindingList& out) {
  if (errs.events.empty()) return;
  std::set<std::string> unique;  // std::string orders by byte, which is code-point order
  for (const LogEvent* ev : errs.events)
    unique.insert(std::string(first_chars(detail_or_empty(*ev), kConfigPrefixChars)));
  std::vector<std::string> listed;
  for (const auto& u : unique) {
    // Because a set iterates in text order, the listed entries are the five smallest prefixes, not
    // the most frequent.
    if (listed.size() == kConfigListed) break;
    listed.push_back(u);
  }
  out.add(FindingKind::config_errors,
          ConfigErrorsSubject{errs.count(), static_cast<std::int64_t>(unique.size()),
                              std::move(listed)},
          errs.sources);
}

void rx_check_findings(const OrderedMap<BCPUHealth>& health, FindingList& out) {
  std::vector<std::pair<std::string, std::int64_t>> failing;
  std::vector<SourceRef> sources;
  for (const auto& [name, h] : health) {
    // Boards with a zero count are skipped. All failing boards share one finding, ordered by count
    // and then by map order.
    if (h.rx_check_failures <= 0) continue;
    // The label is the board's own name field, not the map key.
    failing.emplace_back(h.name, h.rx_check_failures);
    sources.insert(sources.end(), h.rx_check_sources.begin(), h.rx_check_sources.end());
  }
  if (failing.empty()) return;
  out.add(FindingKind::rx_check_failures, TallySubject{0, by_count(std::move(failing))},
          std::move(sources));
}

std::string port_of(const LogEvent& ev) {
  return ev.text_or(Detail::port, "?");
}

void vic_findings(const TypedEvents& vic, FindingList& out) {
  if (vic.events.empty()) return;
  OrderedMap<std::int64_t> per_port;
  // Events without a port detail are tallied together under "?".
  for (const LogEvent* ev : vic.events) ++per_port[port_of(*ev)];
  out.add(FindingKind::vic_parse_failures,
          TallySubject{vic.count(), by_count({per_port.begin(), per_port.end()})}, vic.sources);
}

void cfgvar_findings(const TypedEvents& cfg, FindingList& out) {
  if (cfg.events.empty()) return;
  std::set<std::string> ports;  // text order: "1", "10", "2"
  for (const LogEvent* ev : cfg.events) ports.insert(port_of(*ev));
  out.add(FindingKind::cfgvar_timeouts, NamesSubject{cfg.count(), {ports.begin(), ports.end()}},
          cfg.sources);
}

// A finding counting the events of one type, with the first one's detail.
void events_finding(FindingKind kind, const TypedEvents& typed, FindingList& out) {
  // front() needs at least one event, so every caller checks for an empty list before calling.
  out.add(kind, EventsSubject{typed.count(), detail_or_empty(*typed.events.front())},
          typed.sources);
}

}  // namespace

Finding make_finding(FindingKind kind, FindingSubject subject, std::vector<SourceRef> sources) {
  // The texts are computed while the subject is still intact, before it is moved into the Finding.
  Texts texts = texts_of(kind, subject);
  return Finding{
      severity_of(kind), std::move(texts.title), std::move(texts.detail), std::move(sources), kind,
      std::move(subject)};
}

std::string clock_text(Timestamp ts) {
  // substr clamps the length, so a plain form shorter than 19 characters is returned whole.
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
  // Sorted once and shared by both board rules, so fault-loop and I2C-failure findings follow
  // board-name order.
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

  if (const auto power = events_of(events, EventType::power_alarm); !power.events.empty())
    events_finding(FindingKind::power_alarms, power, out);
  edid_fetch_findings(edid, out);
  if (const auto sd = events_of(events, EventType::sd_card_error); !sd.events.empty())
    events_finding(FindingKind::sd_card_error, sd, out);
  config_error_findings(events_of(events, EventType::config_error), out);
  if (const auto ping = events_of(events, EventType::ping_timeout); !ping.events.empty())
    events_finding(FindingKind::ping_timeouts, ping, out);
  // Fewer than kIcspMin events give no finding, so this check replaces the empty check the other
  // event rules use.
  if (const auto icsp = events_of(events, EventType::icsp_stack_failure);
      icsp.events.size() >= kIcspMin)
    events_finding(FindingKind::icsp_stack_failures, icsp, out);
  if (!shell_config.forced_bcpu_reboots.empty()) {
    // All forced reboots are reported as one finding that names each word after "reboot -i". It
    // references each start-up line that contained one.
    out.add(FindingKind::forced_bcpu_reboots, NamesSubject{0, shell_config.forced_bcpu_reboots},
            shell_config.forced_bcpu_reboot_sources);
  }
  rx_check_findings(bcpu_health, out);
  vic_findings(events_of(events, EventType::vic_parse_fail), out);
  if (const auto tq = events_of(events, EventType::transport_quality_error); !tq.events.empty())
    events_finding(FindingKind::transport_quality_errors, tq, out);
  cfgvar_findings(events_of(events, EventType::cfgvar_timeout), out);

  // Only here does severity reorder the findings. Rules that came earlier stay ahead only among
  // findings of equal severity.
  return std::move(out).sorted();
}

SeverityCounts count_by_severity(const std::vector<Finding>& findings) {
  SeverityCounts counts;
  // Each finding counts once, under the severity fixed when it was made.
  for (const Finding& f : findings) counts.add(f.severity);
  return counts;
}

}  // namespace quorvane
