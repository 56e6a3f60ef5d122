#include "classify/classifier.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "classify/substring_set.h"
#include "core/per_thread.h"
#include "core/text.h"

namespace quorvane {
namespace {

// ---------------------------------------------------------------------------------------------
// Regular expressions: compiled once, JIT-compiled where the platform allows it. The patterns
// are compiled in byte mode with PCRE2's built-in tables, so \d, \s and \w are ASCII classes.

struct MatchData {
  MatchData() : data(pcre2_match_data_create(4, nullptr)) {
    if (!data) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

// One match block per thread, made on the thread's first match, so matching never allocates.
pcre2_match_data* thread_match_data() {
  return per_thread<MatchData>().data;
}

class Pattern {
 public:
  explicit Pattern(std::string_view source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), 0, &error,
                          &offset, nullptr);
    if (!code_) throw std::logic_error("cannot compile pattern " + std::string(source));
    // Without JIT support matching still works, only slower.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern() { pcre2_code_free(code_); }

  // The text of capture group `group` of the leftmost match; absent when there is no match.
  // A match that runs into a resource limit counts as no match.
  std::optional<std::string_view> find(std::string_view subject, int group = 1) const {
    static constexpr char kEmpty[] = "";
    const char* data = subject.data() ? subject.data() : kEmpty;
    pcre2_match_data* md = thread_match_data();
    const int rc =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(data), subject.size(), 0, 0, md, nullptr);
    if (rc <= group) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    const auto g = static_cast<std::size_t>(group);
    if (ov[2 * g] == PCRE2_UNSET) return std::nullopt;
    return subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
  }

  bool matches(std::string_view subject) const { return find(subject, 0).has_value(); }

 private:
  pcre2_code* code_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Key texts. Every rule that looks at the message needs one of these texts to occur in it
// (the boot line needs "starting up" as well as "MCPU"), except the board version, which needs a
// board name and a "v" followed by a digit. So a line whose message holds none of them, and that no
// module group or level rule catches, yields no event. One pass of the SubstringSet finds all of
// them; the rules then test bits.

enum KeyBit : unsigned {
  kStartingUp,
  kResetReason,
  kArmingReboot,
  kResettingProcessor,
  kRebootWaiting,
  kBoardFault,
  kFullyOperational,
  kFaultRecovery,
  kBoardUnavailable,
  kRebootingBoard,
  kBoardDetected,
  kEdidCleared,
  kEdidFetch,
  kStatusFetch,
  kSuspended,
  kPartition,
  kAcSlot,
  kPowerRollup,
  kBoardRx,
  kStackError,
  kVicParse,
  kTransportQuality,
  kPingTimeout,
  kTimeAdjusted,
  kCfgvar,
};

// The windows are six bytes ("cfgvar" is the shortest key), chosen so that their four-byte
// groups seldom occur in ordinary INFO messages ("ing " or "port" would be met on many lines).
constexpr SubstringSet::Key kKeys[] = {
    {"starting up", "tartin", kStartingUp},
    {"Reset reason:", "eason:", kResetReason},
    {"Arming reboot", "ng reb", kArmingReboot},
    {"resetting processor", "cessor", kResettingProcessor},
    {"Reboot waiting for", "ot wai", kRebootWaiting},
    {"board fault condition", "d faul", kBoardFault},
    {"Fully operational", "lly op", kFullyOperational},
    {"Attempting fault recovery", "recove", kFaultRecovery},
    {"Board unavailable", "unavai", kBoardUnavailable},
    {"Rebooting board", "Reboot", kRebootingBoard},
    {"Board detected", "ard de", kBoardDetected},
    {"EDID cleared on port", "D clea", kEdidCleared},
    {"failed to get EDID", "et EDI", kEdidFetch},
    {"Status fetch failed", "s fetc", kStatusFetch},
    {"in suspended state", "suspen", kSuspended},
    {"Partition", "Partit", kPartition},
    {"AC SLOT", "AC SLO", kAcSlot},
    {"Power roll-up alarm", "roll-u", kPowerRollup},
    {"Board RX check", "ard RX", kBoardRx},
    {"Stack/Error", "tack/E", kStackError},
    {"Unable to parse VIC", "rse VI", kVicParse},
    {"transport quality", "rt qua", kTransportQuality},
    {"PING TIMEOUT", "TIMEOU", kPingTimeout},
    {"System time adjusted by ", "e adju", kTimeAdjusted},
    {"cfgvar", "cfgvar", kCfgvar},
};

struct Tables {
  SubstringSet keys{kKeys};
  Pattern boot{R"(MCPU\s+([\d.]+)\s+starting up)"};
  Pattern bcpu{R"(BCPU(\d+))"};
  Pattern port{R"(port\s+(\d+))"};
  Pattern output{R"(Output\s+(\d+))"};
  Pattern attempt{R"(#(\d+)/\d+)"};
  Pattern fault_reason{R"(reason\s+(\d+))"};
  Pattern recovery_reason{R"(reason=(\d+))"};
  Pattern system_num{R"(System\s+(\d+)\s+Online)"};
  Pattern slot{R"(AC SLOT (\d+))"};
  Pattern status{R"(status:\s*(0x[0-9a-fA-F]+))"};
  Pattern seconds{R"(System time adjusted by (\d+))"};
  Pattern cfgvar{R"(cfgvar\s+(?:read|write)\s+failed)"};
};

// Built on first use; the initialisation of a function-local static is thread-safe.
const Tables& tables() {
  static const Tables t;
  return t;
}

// ---------------------------------------------------------------------------------------------
// Message fields.

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string text_or_unknown(std::optional<std::string_view> value) {
  return value ? std::string(*value) : std::string("?");
}

// Byte classes of the board-name scan.
enum NameClass : std::uint8_t { kNamePlain, kNameSpace, kNameColon };
constexpr std::array<std::uint8_t, 256> kNameClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t c = 0; c < classes.size(); ++c)
    classes[c] = is_space(static_cast<char>(c)) ? kNameSpace : c == ':' ? kNameColon : kNamePlain;
  return classes;
}();

// The text before the first colon after the first character, when no white space precedes
// that colon.
std::optional<std::string_view> board_name(std::string_view m) {
  for (std::size_t i = 0; i < m.size(); ++i) {
    const std::uint8_t c = kNameClasses[static_cast<unsigned char>(m[i])];
    if (c == kNamePlain) continue;
    if (c == kNameSpace) return std::nullopt;
    if (i > 0) return m.substr(0, i);
  }
  return std::nullopt;
}

struct BoardVersion {
  std::string_view description;  // trimmed
  std::string_view version;
};

std::size_t skip_digits(std::string_view m, std::size_t i) {
  while (i < m.size() && is_digit(m[i])) ++i;
  return i;
}

bool is_run_char(char c) {
  return is_word(c) || is_space(c);
}

// The leftmost match of ([\w\s]+)\s+v(\d+\.\d+\.\d+(?:\.\d+)?) with backtracking semantics,
// found in linear time (the regular expression itself backtracks quadratically on long runs of
// words). A match lies inside one maximal run of word and space characters that ends with
// "<space>v<digits>" right before a point: the run cannot hold the point, and the first version
// number is the only part after "v" that it can hold. So the leftmost match starts at the first
// such run that is long enough, and its greedy description ends one white-space character
// before the "v".
std::optional<BoardVersion> find_board_version(std::string_view m) {
  const std::size_t n = m.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && !is_run_char(m[i])) ++i;
    const std::size_t start = i;
    while (i < n && is_run_char(m[i])) ++i;
    const std::size_t end = i;  // m[end], when present, is outside the run
    if (start == end || end == n || m[end] != '.') continue;
    std::size_t digits = end;
    while (digits > start && is_digit(m[digits - 1])) --digits;
    if (digits == end || digits < start + 3) continue;  // needs run, white space, "v" before
    const std::size_t v = digits - 1;
    if (m[v] != 'v' || !is_space(m[v - 1])) continue;
    const std::size_t second = end + 1;
    const std::size_t second_end = skip_digits(m, second);
    if (second_end == second || second_end == n || m[second_end] != '.') continue;
    const std::size_t third = second_end + 1;
    std::size_t version_end = skip_digits(m, third);
    if (version_end == third) continue;
    if (version_end + 1 < n && m[version_end] == '.' && is_digit(m[version_end + 1]))
      version_end = skip_digits(m, version_end + 1);
    return BoardVersion{trim(m.substr(start, v - 1 - start)),
                        m.substr(digits, version_end - digits)};
  }
  return std::nullopt;
}

// A cheap necessary condition of the board version: white space, "v", a digit.
bool has_version_mark(std::string_view m) {
  for (std::size_t at = m.find('v', 1); at != std::string_view::npos; at = m.find('v', at + 1))
    if (at + 1 < m.size() && is_digit(m[at + 1]) && is_space(m[at - 1])) return true;
  return false;
}

// "System time adjusted by " seconds; a digit run beyond the int64 range is kept as its maximum.
std::int64_t seconds_value(std::string_view digits) {
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
  return value;
}

std::string without_all(std::string_view s, std::string_view part) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = s.find(part); at != std::string_view::npos; at = s.find(part, from)) {
    out.append(s.substr(from, at - from));
    from = at + part.size();
  }
  out.append(s.substr(from));
  return out;
}

enum class ModuleGroup { none, ics_dev, net_wrk, i2c };

ModuleGroup module_group(std::string_view module) {
  if (module == "IcsDev") return ModuleGroup::ics_dev;
  if (module == "NetWrk") return ModuleGroup::net_wrk;
  // "i2c" in any letter case.
  for (std::size_t i = 1; i + 1 < module.size(); ++i)
    if (module[i] == '2' && (module[i - 1] | 0x20) == 'i' && (module[i + 1] | 0x20) == 'c')
      return ModuleGroup::i2c;
  return ModuleGroup::none;
}

// Builds the events of one line, all carrying the line's fields.
class Emitter {
 public:
  Emitter(std::vector<LogEvent>& out, Timestamp ts, std::string_view level, std::string_view module,
          std::string_view message, std::string_view filename, std::int64_t line_num)
      : out_(out),
        ts_(ts),
        level_(level),
        module_(module),
        message_(message),
        filename_(filename),
        line_num_(line_num) {}

  // Appends one event; returns the number appended so far.
  std::size_t emit(EventType type, Details details = {}) {
    out_.push_back(LogEvent{ts_, std::string(level_), std::string(module_), std::string(message_),
                            type, std::move(details), std::string(filename_), line_num_});
    return ++count_;
  }
  std::size_t count() const { return count_; }

 private:
  std::vector<LogEvent>& out_;
  Timestamp ts_;
  std::string_view level_, module_, message_, filename_;
  std::int64_t line_num_;
  std::size_t count_ = 0;
};

Details details_of(std::string_view key, std::string value) {
  Details d;
  d.set(key, std::move(value));
  return d;
}

Details details_of(std::string_view key1, std::string value1, std::string_view key2,
                   std::string value2) {
  Details d;
  d.set(key1, std::move(value1));
  d.set(key2, std::move(value2));
  return d;
}

}  // namespace

std::size_t classify_event_into(std::vector<LogEvent>& out, Timestamp ts, std::string_view level,
                                std::string_view module, std::string_view message,
                                std::string_view filename, std::int64_t line_num) {
  const Tables& t = tables();
  const std::string_view m = trim(message);
  const std::uint64_t keys = t.keys.scan(m);
  const bool is_error = level == "ERROR";
  const bool is_warn = level == "WARN";
  const ModuleGroup group = module_group(module);
  // Few lines have a version mark, so the board name is looked for only on those.
  const bool version_mark = has_version_mark(m) && board_name(m);
  // The common line: no key text, no version, no guarded module, and a level that needs no
  // event.
  if (keys == 0 && !version_mark && !is_error && !is_warn && group == ModuleGroup::none) return 0;

  const auto has = [keys](KeyBit bit) { return ((keys >> bit) & 1) != 0; };
  const auto bcpu = [&t, m] { return text_or_unknown(t.bcpu.find(m)); };
  Emitter e(out, ts, level, module, message, filename, line_num);

  // Boots, reset reasons and reboots, whatever the module.
  if (has(kStartingUp))
    if (auto version = t.boot.find(m))
      return e.emit(EventType::boot, details_of("mcpu_version", std::string(*version)));
  if (has(kResetReason)) {
    static constexpr std::string_view kMark = "Reset reason:";
    const std::string_view rest = m.substr(m.find(kMark) + kMark.size());
    if (!rest.empty())
      return e.emit(EventType::reset_reason, details_of("reason", std::string(trim(rest))));
  }
  if (has(kArmingReboot))
    return e.emit(EventType::reboot_armed, details_of("detail", std::string(m)));
  if (has(kResettingProcessor)) return e.emit(EventType::reboot_executed);
  if (has(kRebootWaiting)) return e.emit(EventType::reboot_waiting);

  // Module-guarded groups; a group that does not apply passes the line on.
  if (group == ModuleGroup::ics_dev) {
    if (contains(m, "System") && contains(m, "Online"))
      return e.emit(EventType::system_online,
                    details_of("system_num", text_or_unknown(t.system_num.find(m))));
    if (contains(m, "Device") && contains(m, "Offline")) return e.emit(EventType::system_offline);
  } else if (group == ModuleGroup::net_wrk) {
    if (contains(m, "Telnet shell")) {
      if (contains(m, "opened")) return e.emit(EventType::telnet_opened);
      if (contains(m, "closed")) return e.emit(EventType::telnet_closed);
    }
  } else if (group == ModuleGroup::i2c) {
    if (contains(m, "I2C read") && contains(m, "failed"))
      return e.emit(EventType::i2c_failure,
                    details_of("bcpu", bcpu(), "attempt", text_or_unknown(t.attempt.find(m))));
    if (contains(m, "I2C error") ||
        (contains(m, "I2C status") && (contains(m, "unsuccessful") || contains(m, "never ready"))))
      return e.emit(EventType::i2c_error, details_of("bcpu", bcpu(), "detail", std::string(m)));
  }

  // Board faults and recoveries. "Failed to go Fully operational" must win over
  // "Fully operational", and a fault line over a recovery line.
  if (has(kBoardFault))
    return e.emit(EventType::board_fault,
                  details_of("bcpu", bcpu(), "reason", text_or_unknown(t.fault_reason.find(m))));
  if (has(kFullyOperational) && contains(m, "Failed to go Fully operational"))
    return e.emit(EventType::board_fail_operational, details_of("bcpu", bcpu()));
  if (has(kFaultRecovery))
    return e.emit(EventType::board_recovery,
                  details_of("bcpu", bcpu(), "reason", text_or_unknown(t.recovery_reason.find(m))));
  if (has(kBoardUnavailable))
    return e.emit(EventType::board_unavailable, details_of("bcpu", bcpu()));
  if (has(kRebootingBoard)) return e.emit(EventType::board_rebooting, details_of("bcpu", bcpu()));
  const std::optional<std::string_view> board =
      has(kFullyOperational) || has(kBoardDetected) || version_mark ? board_name(m) : std::nullopt;
  if (has(kFullyOperational))
    return e.emit(EventType::board_operational, details_of("bcpu", text_or_unknown(board)));
  if (has(kBoardDetected))
    return e.emit(EventType::board_detected, details_of("board", text_or_unknown(board)));

  // A board version does not end classification: the same line may carry one later event.
  if (version_mark)
    if (const auto version = find_board_version(m)) {
      Details d;
      d.set("board", std::string(*board));
      d.set("description", std::string(version->description));
      d.set("version", std::string(version->version));
      e.emit(EventType::board_version, std::move(d));
    }

  if (has(kEdidCleared))
    return e.emit(EventType::edid_cleared,
                  details_of("bcpu", bcpu(), "port", text_or_unknown(t.port.find(m))));
  if (has(kEdidFetch))
    return e.emit(EventType::edid_fetch_fail,
                  details_of("output", text_or_unknown(t.output.find(m))));
  if (has(kStatusFetch)) return e.emit(EventType::status_fetch_fail, details_of("bcpu", bcpu()));
  if (has(kSuspended))
    return e.emit(EventType::subsystem_suspended,
                  details_of("subsystem", std::string(trim(without_all(m, "in suspended state")))));
  if (has(kPartition) && contains(m, "not found"))
    return e.emit(EventType::sd_card_error, details_of("detail", std::string(m)));
  if (has(kAcSlot) && (contains(m, "empty") || contains(m, "fault")))
    return e.emit(EventType::power_alarm,
                  details_of("slot", text_or_unknown(t.slot.find(m)), "detail", std::string(m)));
  if (has(kPowerRollup))
    return e.emit(EventType::power_alarm, details_of("detail", std::string(m)));
  if (has(kBoardRx) && contains(m, "failed"))
    return e.emit(EventType::board_rx_check_fail,
                  details_of("bcpu", bcpu(), "status", text_or_unknown(t.status.find(m))));
  if (has(kStackError) && (contains(m, "Failed to send") || contains(m, "Failed to open")))
    return e.emit(EventType::icsp_stack_failure, details_of("detail", std::string(m)));
  if (has(kVicParse))
    return e.emit(EventType::vic_parse_fail, details_of("port", text_or_unknown(t.port.find(m))));
  if (has(kTransportQuality) && m.starts_with("NULL "))
    return e.emit(EventType::transport_quality_error, details_of("detail", std::string(m)));
  if (has(kPingTimeout)) return e.emit(EventType::ping_timeout);
  if (has(kTimeAdjusted))
    if (const auto digits = t.seconds.find(m)) {
      Details d;
      d.set("seconds", seconds_value(*digits));
      return e.emit(EventType::time_adjusted, std::move(d));
    }
  if (has(kCfgvar) && t.cfgvar.matches(m))
    return e.emit(EventType::cfgvar_timeout,
                  details_of("bcpu", bcpu(), "port", text_or_unknown(t.port.find(m))));

  // Level rules: configuration errors, then any other error or warning without an event.
  if (is_error && module == "Config")
    return e.emit(EventType::config_error, details_of("detail", std::string(m)));
  if (e.count() == 0) {
    if (is_error) return e.emit(EventType::other_error, details_of("detail", std::string(m)));
    if (is_warn) return e.emit(EventType::other_warn, details_of("detail", std::string(m)));
  }
  return e.count();
}

std::vector<LogEvent> classify_event(Timestamp ts, std::string_view level, std::string_view module,
                                     std::string_view message, std::string_view filename,
                                     std::int64_t line_num) {
  std::vector<LogEvent> events;
  classify_event_into(events, ts, level, module, message, filename, line_num);
  return events;
}

}  // namespace quorvane
