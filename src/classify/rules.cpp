#include "classify/rules.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/per_thread.h"
#include "core/text.h"

namespace quorvane::classifier_rules {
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

struct Patterns {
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
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// ---------------------------------------------------------------------------------------------
// Message fields.

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

DetailValue text_or_unknown(std::optional<std::string_view> value) {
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
std::optional<std::string_view> find_board_name(std::string_view m) {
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

constexpr std::string_view kResetMark = "Reset reason:";

// ---------------------------------------------------------------------------------------------
// Extra tests.

// A literal text usable as a template argument.
template <std::size_t N>
struct Text {
  consteval Text(const char (&s)[N]) { std::copy_n(s, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N]{};
};

// The message also contains `a`, or `b` when one is given.
template <Text a, Text b = "">
bool also(std::string_view m) {
  return contains(m, a.view()) || (!b.view().empty() && contains(m, b.view()));
}

bool boot_line(std::string_view m) {
  return patterns().boot.find(m).has_value();
}

bool reason_follows(std::string_view m) {
  return m.size() > m.find(kResetMark) + kResetMark.size();
}

// Few lines have the version mark, so the board name and the version scan run on few lines.
bool board_version_line(std::string_view m) {
  return has_version_mark(m) && find_board_name(m) && find_board_version(m);
}

bool begins_with_null(std::string_view m) {
  return m.starts_with("NULL ");
}

bool seconds_follow(std::string_view m) {
  return patterns().seconds.find(m).has_value();
}

bool cfgvar_failure(std::string_view m) {
  return patterns().cfgvar.matches(m);
}

// ---------------------------------------------------------------------------------------------
// Detail extractors; each gives "?" for a shape the message does not hold.

template <Pattern Patterns::*pattern>
DetailValue first(std::string_view m) {
  return text_or_unknown((patterns().*pattern).find(m));
}

constexpr auto bcpu = &first<&Patterns::bcpu>;
constexpr auto port = &first<&Patterns::port>;

DetailValue message(std::string_view m) {
  return std::string(m);
}

DetailValue board_name(std::string_view m) {
  return text_or_unknown(find_board_name(m));
}

DetailValue reset_reason(std::string_view m) {
  return std::string(trim(m.substr(m.find(kResetMark) + kResetMark.size())));
}

DetailValue subsystem(std::string_view m) {
  return std::string(trim(without_all(m, "in suspended state")));
}

DetailValue description(std::string_view m) {
  return std::string(find_board_version(m)->description);
}

DetailValue version(std::string_view m) {
  return std::string(find_board_version(m)->version);
}

// "System time adjusted by " seconds as a whole number; a digit run beyond the int64 range is
// kept as its maximum.
DetailValue seconds(std::string_view m) {
  const std::string_view digits = *patterns().seconds.find(m);
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
  return value;
}

// ---------------------------------------------------------------------------------------------
// The rules. The windows are six bytes ("cfgvar" is the shortest scanned key), chosen so that
// their four-byte groups, and the group that starts a byte before them, seldom occur in
// ordinary INFO messages ("ing " or "port" would be met on many lines); only the window of
// "cfgvar" starts its key.

using E = EventType;
using M = ModuleGuard;
using L = LevelGuard;

constexpr Rule kRules[] = {
    // Boots, reset reasons and reboots, whatever the module.
    {.type = E::boot,
     .key = "starting up",
     .window = "tartin",
     .test = boot_line,
     .details = {{{Detail::mcpu_version, first<&Patterns::boot>}}},
     .samples = {{{"INFO", "Main", "MCPU 1.2.3.4 starting up"},
                  {"INFO", "Main", "MCPU x; MCPU\t2.0  starting up"}}}},
    {.type = E::reset_reason,
     .key = kResetMark,
     .window = "eason:",
     .test = reason_follows,
     .details = {{{Detail::reason, reset_reason}}},
     .samples = {{{"INFO", "Boot", "Reset reason:  Watchdog  "},
                  {"INFO", "Boot", "Reset reason:Power on"}}}},
    {.type = E::reboot_armed,
     .key = "Arming reboot",
     .window = "g rebo",
     .details = {{{Detail::detail, message}}},
     .samples = {{{"INFO", "Sys", "Arming reboot in 5s"},
                  {"INFO", "IcsDev", "System 1 Online; Arming reboot"}}}},
    {.type = E::reboot_executed,
     .key = "resetting processor",
     .window = "g proc",
     .samples = {{{"INFO", "Sys", "resetting processor"},
                  {"INFO", "HalI2c", "I2C error, resetting processor"}}}},
    {.type = E::reboot_waiting,
     .key = "Reboot waiting for",
     .window = "ot wai",
     .samples = {{{"INFO", "Sys", "Reboot waiting for BCPU3"}}}},

    // Module-guarded rules; where the module does not match, the line goes on to the later rows.
    {.type = E::system_online,
     .key = "Online",
     .module = M::ics_dev,
     .test = also<"System">,
     .details = {{{Detail::system_num, first<&Patterns::system_num>}}},
     .samples = {{{"INFO", "IcsDev", "System 5001 Online"},
                  {"INFO", "IcsDev", "System is Online"}}}},
    {.type = E::system_offline,
     .key = "Offline",
     .module = M::ics_dev,
     .test = also<"Device">,
     .samples = {{{"INFO", "IcsDev", "Device 5001:1:0 Offline"}}}},
    {.type = E::telnet_opened,
     .key = "Telnet shell",
     .module = M::net_wrk,
     .test = also<"opened">,
     .samples = {{{"INFO", "NetWrk", "Telnet shell opened from 10.0.0.1"},
                  {"INFO", "NetWrk", "Telnet shell closed and opened"}}}},
    {.type = E::telnet_closed,
     .key = "Telnet shell",
     .module = M::net_wrk,
     .test = also<"closed">,
     .samples = {{{"INFO", "NetWrk", "Telnet shell closed"}}}},
    {.type = E::i2c_failure,
     .key = "I2C read",
     .module = M::i2c,
     .test = also<"failed">,
     .details = {{{Detail::bcpu, bcpu}, {Detail::attempt, first<&Patterns::attempt>}}},
     .samples = {{{"WARN", "HalI2c", "BCPU7: I2C read #2/3 failed"},
                  {"INFO", "i2c", "BCPU1 I2C read #1/3 failed: I2C error"}}}},
    {.type = E::i2c_error,
     .key = "I2C error",
     .module = M::i2c,
     .details = {{{Detail::bcpu, bcpu}, {Detail::detail, message}}},
     .samples = {{{"ERROR", "I2cDrv", "BCPU4: I2C error on bus 2, status 0x1f"}}}},
    {.type = E::i2c_error,
     .key = "I2C status",
     .module = M::i2c,
     .test = also<"unsuccessful", "never ready">,
     .details = {{{Detail::bcpu, bcpu}, {Detail::detail, message}}},
     .samples = {{{"INFO", "i2c", "BCPU2 I2C status unsuccessful"},
                  {"WARN", "I2CBUS", "I2C status never ready"}}}},

    // Board faults and recoveries: a failure to go fully operational before being fully
    // operational, and a fault before a recovery.
    {.type = E::board_fault,
     .key = "board fault condition",
     .window = "d faul",
     .details = {{{Detail::bcpu, bcpu}, {Detail::reason, first<&Patterns::fault_reason>}}},
     .samples = {{{"ERROR", "Brd", "BCPU3: board fault condition reason 5"},
                  {"INFO", "Brd", "BCPU3: Attempting fault recovery, board fault condition"}}}},
    {.type = E::board_fail_operational,
     .key = "Failed to go Fully operational",
     .window = "o Full",
     .details = {{{Detail::bcpu, bcpu}}},
     .samples = {{{"WARN", "Brd", "BCPU3: Failed to go Fully operational"}}}},
    {.type = E::board_recovery,
     .key = "Attempting fault recovery",
     .window = "recove",
     .details = {{{Detail::bcpu, bcpu}, {Detail::reason, first<&Patterns::recovery_reason>}}},
     .samples = {{{"INFO", "Brd", "BCPU12: Attempting fault recovery reason=4"}}}},
    {.type = E::board_unavailable,
     .key = "Board unavailable",
     .window = "d unav",
     .details = {{{Detail::bcpu, bcpu}}},
     .samples = {{{"WARN", "Brd", "BCPU 1 / BCPU001 Board unavailable"}}}},
    {.type = E::board_rebooting,
     .key = "Rebooting board",
     .window = "ebooti",
     .details = {{{Detail::bcpu, bcpu}}},
     .samples = {{{"INFO", "Brd", "Rebooting board BCPU9"}}}},
    // The board name, not the number.
    {.type = E::board_operational,
     .key = "Fully operational",
     .window = "ully o",
     .details = {{{Detail::bcpu, board_name}}},
     .samples = {{{"INFO", "Brd", "BCPU3: Fully operational"},
                  {"INFO", "Brd", "BCPU3: Fully operational Main v1.2.3"}}}},
    {.type = E::board_detected,
     .key = "Board detected",
     .window = "d dete",
     .details = {{{Detail::board, board_name}}},
     .samples = {{{"INFO", "Brd", "BCPU5: Board detected"},
                  {"INFO", "IcsDev", "BCPU1: Board detected"}}}},
    // A board version does not end the line: the same line may carry one later event.
    {.type = E::board_version,
     .mark = MarkGuard::version,
     .test = board_version_line,
     .details = {{{Detail::board, board_name},
                  {Detail::description, description},
                  {Detail::version, version}}},
     .flow = Flow::go_on,
     .samples = {{{"INFO", "Brd", "BCPU2: HDMI Input Board v1.2.3.4"},
                  {"ERROR", "Brd", "BCPU2:  Main  v10.0.12 (build)"}}}},

    {.type = E::edid_cleared,
     .key = "EDID cleared on port",
     .window = "D clea",
     .details = {{{Detail::bcpu, bcpu}, {Detail::port, port}}},
     .samples = {{{"INFO", "Edid", "BCPU4: EDID cleared on port 12"}}}},
    {.type = E::edid_fetch_fail,
     .key = "failed to get EDID",
     .window = "led to",
     .details = {{{Detail::output, first<&Patterns::output>}}},
     .samples = {{{"WARN", "Edid", "failed to get EDID for Output 3"}}}},
    {.type = E::status_fetch_fail,
     .key = "Status fetch failed",
     .window = " fetch",
     .details = {{{Detail::bcpu, bcpu}}},
     .samples = {{{"WARN", "Brd", "BCPU6 Status fetch failed"}}}},
    {.type = E::subsystem_suspended,
     .key = "in suspended state",
     .window = " suspe",
     .details = {{{Detail::subsystem, subsystem}}},
     .samples = {{{"INFO", "Sys", "Video in suspended state"}}}},
    {.type = E::sd_card_error,
     .key = "Partition",
     .window = "artiti",
     .test = also<"not found">,
     .details = {{{Detail::detail, message}}},
     .samples = {{{"ERROR", "Sd", "Partition /dev/sda1 not found"}}}},
    // A slot alarm before a roll-up alarm.
    {.type = E::power_alarm,
     .key = "AC SLOT",
     .window = "C SLOT",
     .test = also<"empty", "fault">,
     .details = {{{Detail::slot, first<&Patterns::slot>}, {Detail::detail, message}}},
     .samples = {{{"ERROR", "Pwr", "AC SLOT 2 empty"},
                  {"INFO", "Pwr", "AC SLOT 1 fault: Power roll-up alarm"}}}},
    {.type = E::power_alarm,
     .key = "Power roll-up alarm",
     .window = "r roll",
     .details = {{{Detail::detail, message}}},
     .samples = {{{"ERROR", "Pwr", "Power roll-up alarm"}}}},
    {.type = E::board_rx_check_fail,
     .key = "Board RX check",
     .window = "d RX c",
     .test = also<"failed">,
     .details = {{{Detail::bcpu, bcpu}, {Detail::status, first<&Patterns::status>}}},
     .samples = {{{"WARN", "Brd", "BCPU8: Board RX check failed status: 0x1F"}}}},
    {.type = E::icsp_stack_failure,
     .key = "Stack/Error",
     .window = "tack/E",
     .test = also<"Failed to send", "Failed to open">,
     .details = {{{Detail::detail, message}}},
     .samples = {{{"ERROR", "Icsp", "Stack/Error Failed to send packet"},
                  {"ERROR", "Icsp", "Stack/Error: Failed to open socket"}}}},
    {.type = E::vic_parse_fail,
     .key = "Unable to parse VIC",
     .window = "o pars",
     .details = {{{Detail::port, port}}},
     .samples = {{{"WARN", "Vic", "Unable to parse VIC on port 7"}}}},
    {.type = E::transport_quality_error,
     .key = "transport quality",
     .window = "ranspo",
     .test = begins_with_null,
     .details = {{{Detail::detail, message}}},
     .samples = {{{"ERROR", "Tq", "NULL link transport quality low"}}}},
    {.type = E::ping_timeout,
     .key = "PING TIMEOUT",
     .window = "ING TI",
     .samples = {{{"WARN", "NetWrk", "PING TIMEOUT on 10.0.0.5"},
                  {"ERROR", "Config", "PING TIMEOUT"}}}},
    {.type = E::time_adjusted,
     .key = "System time adjusted by ",
     .window = "e adju",
     .test = seconds_follow,
     .details = {{{Detail::seconds, seconds}}},
     .samples = {{{"INFO", "Clk", "System time adjusted by 3600 seconds"}}}},
    {.type = E::cfgvar_timeout,
     .key = "cfgvar",
     .window = "cfgvar",
     .test = cfgvar_failure,
     .details = {{{Detail::bcpu, bcpu}, {Detail::port, port}}},
     .samples = {{{"ERROR", "Cfg", "BCPU3 cfgvar read failed on port 2"},
                  {"INFO", "Cfg", "cfgvar\twrite  failed"}}}},

    // Level rules: configuration errors, then any other error or warning without an event.
    {.type = E::config_error,
     .module = M::config,
     .level = L::error,
     .details = {{{Detail::detail, message}}},
     .samples = {{{"ERROR", "Config", "Bad value"},
                  {"ERROR", "Config", "BCPU2: Main Board v1.2.3"}}}},
    {.type = E::other_error,
     .level = L::error,
     .details = {{{Detail::detail, message}}},
     .flow = Flow::fallback,
     .samples = {{{"ERROR", "Mod", " something broke "}}}},
    {.type = E::other_warn,
     .level = L::warn,
     .details = {{{Detail::detail, message}}},
     .flow = Flow::fallback,
     .samples = {{{"WARN", "Hal", "BCPU7: I2C read #2/3 failed"},
                  {"WARN", "Boot", "Reset reason:"}}}},
};

static_assert(std::size(kRules) <= 64);

}  // namespace

std::span<const Rule> rules() {
  return kRules;
}

}  // namespace quorvane::classifier_rules
