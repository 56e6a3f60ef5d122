/*
 * Checks the log-line classifier, which turns one line's level, module and message into zero or
 * more typed events with named details. Most tests are tables of Case rows. check() runs each row
 * through run() and compares the result with the expected events as text made by describe(), so a
 * failure prints both lists, detail order included. Other tests hold the cheap board-version mark
 * to a plain loop and the board-version scan to a PCRE2 regular expression, both on seeded random
 * messages. The rest classify from several threads at once and require each row of
 * classifier_rules::rules() to be borne out by its own sample lines.
 */
#include "classify/classifier.h"

// PCRE2 needs the code-unit width defined before its header is included; 8 selects the 8-bit
// functions that the regular-expression test calls on byte strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "classify/rules.h"
#include "core/text.h"

namespace quorvane {
namespace {

using T = EventType;
using D = Details;

// One event a line should yield; its details are compared through describe(), so keys, their order
// and their values all count.
struct Expected {
  EventType type;
  Details details;
};

// One input line and the events it should yield, in order; an empty list means the line must yield
// nothing.
struct Case {
  const char* level;
  const char* module;
  const char* message;
  std::vector<Expected> events;
};

// Prints each event as its type name and its details in stored order, "type { key=value ... } ",
// visiting whichever alternative each detail value holds. One string comparison then covers count,
// order, types and details, and shows both sides when it fails.
std::string describe(const std::vector<LogEvent>& events) {
  std::ostringstream out;
  for (const LogEvent& ev : events) {
    out << event_type_name(ev.event_type) << " {";
    for (const auto& [key, value] : ev.details()) {
      out << ' ' << key << '=';
      std::visit([&out](const auto& v) { out << v; }, value);
    }
    out << " } ";
  }
  return out.str();
}

// Turns expected rows into events that carry only a type and details, so expected and actual go
// through the same printer.
std::string describe(const std::vector<Expected>& expected) {
  std::vector<LogEvent> events;
  for (const Expected& e : expected) {
    EventFields fields;
    fields.event_type = e.type;
    fields.details = e.details;
    events.emplace_back(fields);
  }
  return describe(events);
}

// The timestamp, file name and line number are fixed, since the case tables vary only the level,
// module and message.
std::vector<LogEvent> run(const char* level, const char* module, std::string_view message) {
  return classify_event(Timestamp{}, level, module, message, "messages.log", 1);
}

// EXPECT rather than ASSERT keeps going after a mismatch, so every failing row of a table is
// reported, tagged with its level, module and message.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto events = run(c.level, c.module, c.message);
    EXPECT_EQ(describe(events), describe(c.events))
        << c.level << ' ' << c.module << ": " << c.message;
  }
}

// The event keeps the message as given, blanks and tab included, while the other_warn detail holds
// the trimmed text; timestamp, level, module, file name and line number are carried over
// unchanged.
TEST(ClassifyEvent, CarriesTheLineFieldsAndKeepsTheMessageUntrimmed) {
  const Timestamp ts = *parse_timestamp("2026-01-15T08:00:00.678");
  const auto events = classify_event(ts, "WARN", "Mod", "  disk slow \t", "a.log", 42);
  ASSERT_EQ(events.size(), 1u);
  const LogEvent& ev = events[0];
  EXPECT_EQ(ev.timestamp, ts);
  EXPECT_EQ(ev.level(), LogLevel::warn);
  EXPECT_EQ(ev.module(), "Mod");
  EXPECT_EQ(ev.message(), "  disk slow \t");
  EXPECT_EQ(ev.event_type, T::other_warn);
  EXPECT_EQ(ev.details(), (D{{"detail", "disk slow"}}));
  EXPECT_EQ(ev.filename(), "a.log");
  EXPECT_EQ(ev.line_num, 42);
}

// classify_event_into appends after what the vector already holds and returns only how many events
// it added: the default event at index 0 stays, an INFO line no rule takes adds 0, and the ERROR
// Config version line adds 2, board_version then config_error.
TEST(ClassifyEventInto, AppendsAndCounts) {
  std::vector<LogEvent> out;
  EventArena arena;
  out.push_back(LogEvent{});
  EXPECT_EQ(classify_event_into(out, arena, Timestamp{}, "INFO", "Mod", "nothing here", "a.log", 1),
            0u);
  EXPECT_EQ(classify_event_into(out, arena, Timestamp{}, "ERROR", "Config",
                                "BCPU2: Main Board v1.2.3", "a.log", 2),
            2u);
  // One event already present, plus 0, plus 2 gives 3.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].event_type, T::board_version);
  EXPECT_EQ(out[2].event_type, T::config_error);
}

TEST(ClassifyEvent, BootsResetsAndReboots) {
  // A boot needs a version of digits and dots after "MCPU" and blanks, then blanks and "starting
  // up". In the second line the first "MCPU x" is passed over for "2.0", while a "v" prefix or a
  // missing "up" yields nothing. The reset reason is trimmed; reboot_armed keeps the whole message
  // as its detail, while reboot_executed and reboot_waiting carry no details.
  check({
      {"INFO", "Main", "MCPU 1.2.3.4 starting up", {{T::boot, D{{"mcpu_version", "1.2.3.4"}}}}},
      {"INFO", "Main", "MCPU x; MCPU\t2.0  starting up", {{T::boot, D{{"mcpu_version", "2.0"}}}}},
      {"INFO", "Main", "MCPU v1.2 starting up", {}},
      {"INFO", "Main", "MCPU 1.2 starting", {}},
      {"INFO", "Boot", "Reset reason:  Watchdog  ", {{T::reset_reason, D{{"reason", "Watchdog"}}}}},
      {"INFO", "Boot", "Reset reason:Power on", {{T::reset_reason, D{{"reason", "Power on"}}}}},
      // Nothing after the colon: no reset reason, the later rules decide.
      {"INFO", "Boot", "Reset reason:", {}},
      {"WARN", "Boot", "Reset reason:", {{T::other_warn, D{{"detail", "Reset reason:"}}}}},
      {"INFO",
       "Sys",
       "Arming reboot in 5s",
       {{T::reboot_armed, D{{"detail", "Arming reboot in 5s"}}}}},
      {"INFO", "Sys", "resetting processor", {{T::reboot_executed, D{}}}},
      {"INFO", "Sys", "Reboot waiting for BCPU3", {{T::reboot_waiting, D{}}}},
      // Boot, reset and reboot texts win whatever the module.
      {"INFO",
       "IcsDev",
       "System 1 Online; Arming reboot",
       {{T::reboot_armed, D{{"detail", "System 1 Online; Arming reboot"}}}}},
      {"INFO", "HalI2c", "I2C error, resetting processor", {{T::reboot_executed, D{}}}},
  });
}

TEST(ClassifyEvent, ModuleGroups) {
  // The IcsDev and NetWrk groups need the module name exactly, letter case included, so
  // "IcsDevice", "icsdev" and "Netwrk" yield nothing. A missing system number becomes "?", and in
  // the third line the number before "Online" is found after an earlier "Online". Telnet opened is
  // tested before closed, so a line holding both is an open. Numbers without the expected shape,
  // such as "#x/3", turn into "?".
  check({
      {"INFO", "IcsDev", "System 5001 Online", {{T::system_online, D{{"system_num", "5001"}}}}},
      {"INFO", "IcsDev", "System is Online", {{T::system_online, D{{"system_num", "?"}}}}},
      {"INFO", "IcsDev", "Online: System 7 Online", {{T::system_online, D{{"system_num", "7"}}}}},
      {"INFO", "IcsDev", "Device 5001:1:0 Offline", {{T::system_offline, D{}}}},
      {"INFO", "IcsDevice", "System 5001 Online", {}},
      {"INFO", "icsdev", "Device 1 Offline", {}},
      // The group's module test holds but no rule of it applies: the later rules decide.
      {"INFO", "IcsDev", "Device went Online", {}},
      {"INFO", "IcsDev", "BCPU1: Board detected", {{T::board_detected, D{{"board", "BCPU1"}}}}},
      {"INFO", "NetWrk", "Telnet shell opened from 10.0.0.1", {{T::telnet_opened, D{}}}},
      {"INFO", "NetWrk", "Telnet shell closed", {{T::telnet_closed, D{}}}},
      {"INFO", "NetWrk", "Telnet shell closed and opened", {{T::telnet_opened, D{}}}},
      {"INFO", "NetWrk", "Telnet session opened", {}},
      {"INFO", "Netwrk", "Telnet shell opened", {}},
      {"WARN",
       "NetWrk",
       "Telnet shell busy",
       {{T::other_warn, D{{"detail", "Telnet shell busy"}}}}},
      // I2C group: the module test ignores letter case.
      {"INFO",
       "HalI2c",
       "BCPU7: I2C read #2/3 failed",
       {{T::i2c_failure, D{{"bcpu", "7"}, {"attempt", "2"}}}}},
      {"INFO",
       "I2CBUS",
       "I2C read failed on BCPU 7 (#x/3, #12/)",
       {{T::i2c_failure, D{{"bcpu", "?"}, {"attempt", "?"}}}}},
      {"INFO", "Hal", "BCPU7: I2C read #2/3 failed", {}},
      {"WARN",
       "Hal",
       "BCPU7: I2C read #2/3 failed",
       {{T::other_warn, D{{"detail", "BCPU7: I2C read #2/3 failed"}}}}},
      {"INFO",
       "i2c",
       "I2C error on BCPU04",
       {{T::i2c_error, D{{"bcpu", "04"}, {"detail", "I2C error on BCPU04"}}}}},
      // A read failure wins over an I2C error.
      {"INFO",
       "i2c",
       "BCPU1 I2C read #1/3 failed: I2C error",
       {{T::i2c_failure, D{{"bcpu", "1"}, {"attempt", "1"}}}}},
      {"INFO",
       "i2c",
       "BCPU2 I2C status unsuccessful",
       {{T::i2c_error, D{{"bcpu", "2"}, {"detail", "BCPU2 I2C status unsuccessful"}}}}},
      {"INFO",
       "i2c",
       "I2C status never ready",
       {{T::i2c_error, D{{"bcpu", "?"}, {"detail", "I2C status never ready"}}}}},
      {"INFO", "i2c", "I2C status ready", {}},
      {"INFO", "i2c", "I2C read ok", {}},
  });
}

// The I2C group's module test, wherever "i2c" sits in a name of any length, and names with a
// "2" that is not part of it.
TEST(ClassifyEvent, I2cGroupForModuleNamesOfEveryLength) {
  // Three letter cases of "i2c" and five near-misses, one with a blank inside, are each padded
  // with 0 to 10 'B's before and 0 to 10 'z's after, giving 8 × 11 × 11 = 968 module names; the
  // padding letters cannot complete "i2c" with any near-miss.
  const std::string middles[] = {"i2c", "I2C", "i2C", "2", "i 2c", "I2", "2c", "x2y"};
  for (std::size_t before = 0; before <= 10; ++before) {
    for (std::size_t after = 0; after <= 10; ++after) {
      for (const std::string& middle : middles) {
        const std::string module = std::string(before, 'B') + middle + std::string(after, 'z');
        const auto events = run("INFO", module.c_str(), "I2C error on BCPU04");
        const bool i2c = contains_icase(module, "i2c");
        // The expected count comes from contains_icase on the whole name: this INFO message yields
        // an i2c_error under the group and nothing otherwise.
        ASSERT_EQ(events.size(), i2c ? 1u : 0u) << module;
        if (i2c) {
          EXPECT_EQ(events[0].event_type, T::i2c_error) << module;
        }
      }
    }
  }
}

// The board version's cheap mark (white space, "v", a digit) against a plain reading, over
// messages of every length up to 60 bytes.
TEST(ClassifierRules, VersionMarkFoundWhereverItIs) {
  // Looks at every position with a byte on both sides, index 1 to size minus 2, for a 'v' after a
  // blank and before a digit; strings shorter than 3 bytes never match.
  auto reference = [](std::string_view m) {
    for (std::size_t i = 1; i + 1 < m.size(); ++i)
      if (m[i] == 'v' && is_space(m[i - 1]) && is_digit(m[i + 1])) return true;
    return false;
  };
  // 'v' is listed twice to make marks common; 'V', ':', '/', the high byte and the NUL held inside
  // the string are near-misses beside it.
  const char alphabet[] = {' ', '\t', 'v', 'v', 'V', '1', '9', 'a', ':', '\xC3', '\0', '/'};
  // The fixed seed repeats the same 100000 texts each run; each text has 0 to 60 bytes, each byte
  // 'x' or, with even odds, one drawn from the alphabet.
  std::mt19937 rng(5);
  int marked = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string m(rng() % 61, 'x');
    for (char& c : m)
      if (rng() % 2 == 0) c = alphabet[rng() % std::size(alphabet)];
    ASSERT_EQ(classifier_rules::has_version_mark(m), reference(m)) << m;
    marked += reference(m);
  }
  // More than 1000 marked texts are required, so the agreement is shown on many positives and not
  // only on texts without a mark.
  EXPECT_GT(marked, 1000);
}

TEST(ClassifyEvent, BoardRules) {
  // Numbers come from "BCPU" followed directly by digits, so "BCPU 1" is passed over for
  // "BCPU001", kept with its zeros. A fault needs "reason" and a blank before its number, a
  // recovery needs "reason=", and any other form gives "?". Fully operational takes the name up to
  // the colon at the line's start only when it has no blank: "BCPU 3:" gives "?", "::Fully
  // operational" gives ":". Board detected takes the name only when it leads the line.
  check({
      {"INFO",
       "Brd",
       "BCPU3: board fault condition reason 5",
       {{T::board_fault, D{{"bcpu", "3"}, {"reason", "5"}}}}},
      {"INFO",
       "Brd",
       "board fault condition reason=5",
       {{T::board_fault, D{{"bcpu", "?"}, {"reason", "?"}}}}},
      // A fault wins over a recovery.
      {"INFO",
       "Brd",
       "BCPU3: Attempting fault recovery, board fault condition reason 2",
       {{T::board_fault, D{{"bcpu", "3"}, {"reason", "2"}}}}},
      {"INFO",
       "Brd",
       "BCPU3: Failed to go Fully operational",
       {{T::board_fail_operational, D{{"bcpu", "3"}}}}},
      {"INFO",
       "Brd",
       "BCPU12: Attempting fault recovery reason=4",
       {{T::board_recovery, D{{"bcpu", "12"}, {"reason", "4"}}}}},
      {"INFO",
       "Brd",
       "BCPU12: Attempting fault recovery reason 4",
       {{T::board_recovery, D{{"bcpu", "12"}, {"reason", "?"}}}}},
      {"INFO",
       "Brd",
       "BCPU 1 / BCPU001 Board unavailable",
       {{T::board_unavailable, D{{"bcpu", "001"}}}}},
      {"INFO", "Brd", "Rebooting board BCPU9", {{T::board_rebooting, D{{"bcpu", "9"}}}}},
      // Fully operational stores the board name, not the number.
      {"INFO", "Brd", "BCPU3: Fully operational", {{T::board_operational, D{{"bcpu", "BCPU3"}}}}},
      {"INFO", "Brd", "Fully operational", {{T::board_operational, D{{"bcpu", "?"}}}}},
      {"INFO", "Brd", "BCPU 3: Fully operational", {{T::board_operational, D{{"bcpu", "?"}}}}},
      {"INFO", "Brd", "::Fully operational", {{T::board_operational, D{{"bcpu", ":"}}}}},
      {"INFO", "Brd", "BCPU5: Board detected", {{T::board_detected, D{{"board", "BCPU5"}}}}},
      {"INFO", "Brd", "Board detected: BCPU5", {{T::board_detected, D{{"board", "?"}}}}},
      {"INFO", "Brd", "BCPU5:Board detected: x", {{T::board_detected, D{{"board", "BCPU5"}}}}},
      {"INFO", "Brd", "Board detected", {{T::board_detected, D{{"board", "?"}}}}},
  });
}

TEST(ClassifyEvent, BoardVersion) {
  // The same line is expected as one version at each level: the rule fires at INFO, WARN and ERROR
  // alike and lets later rules run, so from Config at ERROR a config_error follows it.
  const D version{{"board", "BCPU2"}, {"description", "HDMI Input Board"}, {"version", "1.2.3.4"}};
  const char* line = "BCPU2: HDMI Input Board v1.2.3.4";
  // The description is the run of word characters and blanks before the version, trimmed, so "
  // Main  " gives "Main". A version has three or four numbers: a fifth is dropped, and "v1.2" or
  // "V1.2.3" yields nothing. In the leftmost-match line the run cannot reach back across the '.'
  // of "v1.2", which is neither a word character nor a blank, so the first start that reaches a
  // full version is the "2" after it.
  check({
      {"INFO", "Brd", line, {{T::board_version, version}}},
      {"ERROR", "Brd", line, {{T::board_version, version}}},
      {"WARN", "Brd", line, {{T::board_version, version}}},
      {"ERROR",
       "Config",
       line,
       {{T::board_version, version}, {T::config_error, D{{"detail", line}}}}},
      {"INFO",
       "Brd",
       "BCPU2:  Main  v10.0.12 (build)",
       {{T::board_version,
         D{{"board", "BCPU2"}, {"description", "Main"}, {"version", "10.0.12"}}}}},
      {"INFO",
       "Brd",
       "BCPU2: Main v1.2.3.4.5",
       {{T::board_version,
         D{{"board", "BCPU2"}, {"description", "Main"}, {"version", "1.2.3.4"}}}}},
      {"INFO", "Brd", "BCPU2: Main V1.2.3", {}},
      {"INFO", "Brd", "BCPU2: Main v1.2", {}},
      {"INFO", "Brd", "BCPU2: v1.2.3", {}},  // the run needs a character before the blank
      {"INFO",
       "Brd",
       "BCPU2:  v1.2.3",
       {{T::board_version, D{{"board", "BCPU2"}, {"description", ""}, {"version", "1.2.3"}}}}},
      {"INFO", "Brd", "Main Board v1.2.3", {}},  // no board name
      // Leftmost match: the first run of words and blanks that ends in a version.
      {"INFO",
       "Brd",
       "BCPU1: Boot v1.2 then App v4.5.6",
       {{T::board_version,
         D{{"board", "BCPU1"}, {"description", "2 then App"}, {"version", "4.5.6"}}}}},
      // Fully operational and Board detected win over a version.
      {"INFO",
       "Brd",
       "BCPU3: Fully operational Main v1.2.3",
       {{T::board_operational, D{{"bcpu", "BCPU3"}}}}},
      {"INFO",
       "Brd",
       "BCPU3: Board detected Main v1.2.3",
       {{T::board_detected, D{{"board", "BCPU3"}}}}},
      // A version line goes on to the later rules.
      {"WARN",
       "Brd",
       "BCPU4: Fw v2.0.1 PING TIMEOUT",
       {{T::board_version, D{{"board", "BCPU4"}, {"description", "Fw"}, {"version", "2.0.1"}}},
        {T::ping_timeout, D{}}}},
  });
}

// EDID outputs need "Output" with a capital O. The subsystem is the word before the first "in
// suspended state" that has a word before it, so the second such line gives "Audio". A slot number
// needs exactly one blank after "SLOT", and a roll-up alarm carries no slot. An RX status needs a
// lowercase "0x".
TEST(ClassifyEvent, LaterRules) {
  // Time adjustments are stored as an int64 read from "adjusted by", one blank and digits: "-5" is
  // passed over for "007", which gives 7; twenty nines clamp to the largest int64; two blanks give
  // nothing. The cfgvar rule allows tabs and several blanks around "read" or "write" but needs a
  // blank before "failed". The transport quality detail is trimmed.
  check({
      {"INFO",
       "Edid",
       "BCPU4: EDID cleared on port 12",
       {{T::edid_cleared, D{{"bcpu", "4"}, {"port", "12"}}}}},
      {"INFO",
       "Edid",
       "EDID cleared on port",
       {{T::edid_cleared, D{{"bcpu", "?"}, {"port", "?"}}}}},
      {"INFO",
       "Edid",
       "failed to get EDID for Output 3",
       {{T::edid_fetch_fail, D{{"output", "3"}}}}},
      {"INFO",
       "Edid",
       "failed to get EDID for output 3",
       {{T::edid_fetch_fail, D{{"output", "?"}}}}},
      {"INFO", "Brd", "BCPU6 Status fetch failed", {{T::status_fetch_fail, D{{"bcpu", "6"}}}}},
      {"INFO",
       "Sys",
       "Video in suspended state",
       {{T::subsystem_suspended, D{{"subsystem", "Video"}}}}},
      {"INFO",
       "Sys",
       "in suspended state Audio in suspended state",
       {{T::subsystem_suspended, D{{"subsystem", "Audio"}}}}},
      {"INFO",
       "Sd",
       "Partition /dev/sda1 not found",
       {{T::sd_card_error, D{{"detail", "Partition /dev/sda1 not found"}}}}},
      {"INFO", "Sd", "Partition mounted", {}},
      {"INFO",
       "Pwr",
       "AC SLOT 2 empty",
       {{T::power_alarm, D{{"slot", "2"}, {"detail", "AC SLOT 2 empty"}}}}},
      {"INFO",
       "Pwr",
       "AC SLOT2 fault",
       {{T::power_alarm, D{{"slot", "?"}, {"detail", "AC SLOT2 fault"}}}}},
      {"INFO",
       "Pwr",
       "AC SLOT  2 fault",
       {{T::power_alarm, D{{"slot", "?"}, {"detail", "AC SLOT  2 fault"}}}}},
      {"INFO", "Pwr", "AC SLOT 1 ok", {}},
      // A slot alarm wins over a roll-up alarm.
      {"INFO",
       "Pwr",
       "AC SLOT 1 fault: Power roll-up alarm",
       {{T::power_alarm, D{{"slot", "1"}, {"detail", "AC SLOT 1 fault: Power roll-up alarm"}}}}},
      {"INFO",
       "Pwr",
       "Power roll-up alarm",
       {{T::power_alarm, D{{"detail", "Power roll-up alarm"}}}}},
      {"INFO",
       "Brd",
       "BCPU8: Board RX check failed status: 0x1F",
       {{T::board_rx_check_fail, D{{"bcpu", "8"}, {"status", "0x1F"}}}}},
      {"INFO",
       "Brd",
       "Board RX check failed, status:0xab",
       {{T::board_rx_check_fail, D{{"bcpu", "?"}, {"status", "0xab"}}}}},
      {"INFO",
       "Brd",
       "Board RX check failed status: 0X1F",
       {{T::board_rx_check_fail, D{{"bcpu", "?"}, {"status", "?"}}}}},
      {"INFO", "Brd", "Board RX check passed", {}},
      {"INFO",
       "Icsp",
       "Stack/Error Failed to send packet",
       {{T::icsp_stack_failure, D{{"detail", "Stack/Error Failed to send packet"}}}}},
      {"INFO",
       "Icsp",
       "Stack/Error: Failed to open socket",
       {{T::icsp_stack_failure, D{{"detail", "Stack/Error: Failed to open socket"}}}}},
      {"INFO", "Icsp", "Stack/Error: Failed to close", {}},
      {"INFO", "Vic", "Unable to parse VIC on port 7", {{T::vic_parse_fail, D{{"port", "7"}}}}},
      {"INFO",
       "Tq",
       "NULL link transport quality low",
       {{T::transport_quality_error, D{{"detail", "NULL link transport quality low"}}}}},
      {"INFO",
       "Tq",
       "  NULL link transport quality low  ",
       {{T::transport_quality_error, D{{"detail", "NULL link transport quality low"}}}}},
      {"INFO", "Tq", "NULLtransport quality", {}},
      {"INFO", "Tq", "link NULL transport quality", {}},
      {"INFO", "Net", "PING TIMEOUT on 10.0.0.5", {{T::ping_timeout, D{}}}},
      {"INFO",
       "Clk",
       "System time adjusted by 3600 seconds",
       {{T::time_adjusted, D{{"seconds", std::int64_t{3600}}}}}},
      {"INFO",
       "Clk",
       "System time adjusted by -5; System time adjusted by 007",
       {{T::time_adjusted, D{{"seconds", std::int64_t{7}}}}}},
      {"INFO",
       "Clk",
       "System time adjusted by 99999999999999999999",
       {{T::time_adjusted, D{{"seconds", std::numeric_limits<std::int64_t>::max()}}}}},
      {"INFO", "Clk", "System time adjusted by  5", {}},
      {"INFO",
       "Cfg",
       "BCPU3 cfgvar read failed on port 2",
       {{T::cfgvar_timeout, D{{"bcpu", "3"}, {"port", "2"}}}}},
      {"INFO",
       "Cfg",
       "cfgvar\twrite  failed",
       {{T::cfgvar_timeout, D{{"bcpu", "?"}, {"port", "?"}}}}},
      {"INFO", "Cfg", "cfgvar readfailed", {}},
  });
}

// Config at ERROR gives config_error only when no earlier rule takes the line; at WARN a Config
// line falls to other_warn like any module. An ERROR no rule takes gives other_error with the
// trimmed message, an empty one included, and INFO lines no rule takes yield nothing.
TEST(ClassifyEvent, LevelRules) {
  check({
      {"ERROR", "Config", "Bad value", {{T::config_error, D{{"detail", "Bad value"}}}}},
      // Specific rules come before the configuration error.
      {"ERROR", "Config", "PING TIMEOUT", {{T::ping_timeout, D{}}}},
      {"WARN", "Config", "Bad value", {{T::other_warn, D{{"detail", "Bad value"}}}}},
      {"ERROR", "Mod", " something broke ", {{T::other_error, D{{"detail", "something broke"}}}}},
      {"ERROR", "Mod", "", {{T::other_error, D{{"detail", ""}}}}},
      {"WARN", "Mod", "careful", {{T::other_warn, D{{"detail", "careful"}}}}},
      {"INFO", "Mod", "all good", {}},
      {"INFO", "Mod", "", {}},
      {"INFO", "Config", "Bad value", {}},
  });
}

// Pattern matching keeps per-thread state; threads classifying at once must not disturb one
// another.
TEST(ClassifyEvent, ThreadsClassifyIndependently) {
  // Three messages that take three different rules under the i2c module. The expected texts are
  // computed once on this thread before any worker starts, so workers are checked against
  // single-threaded results.
  const std::vector<std::string> messages = {"BCPU7: I2C read #2/3 failed on port 4",
                                             "BCPU12: Attempting fault recovery reason=4",
                                             "BCPU4: EDID cleared on port 12"};
  std::vector<std::string> expected;
  for (const auto& m : messages) expected.push_back(describe(run("INFO", "i2c", m)));
  // One counter per thread, written only by its own thread and read after join, so no lock is
  // needed.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        // Adding the thread index staggers the threads, so at any moment they tend to classify
        // different messages.
        const std::size_t i = (t + static_cast<std::size_t>(round)) % messages.size();
        if (describe(run("INFO", "i2c", messages[i])) != expected[i]) ++mismatches[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The board-version scan must give exactly what the regular expression gives.
TEST(ClassifyEvent, BoardVersionEqualsTheRegularExpression) {
  // The reference pattern: a run of word characters and blanks, blanks, a "v", then three or four
  // dot-separated numbers; the board name before it is not part of the pattern.
  const char* source = R"(([\w\s]+)\s+v(\d+\.\d+\.\d+(?:\.\d+)?))";
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED, 0,
                                 &error, &offset, nullptr);
  ASSERT_NE(re, nullptr);
  // Match data made from the pattern has room for the whole match and both groups.
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);

  std::mt19937 rng(11);
  // Pieces that make version-like texts common, with the characters that break them.
  const char* pieces[] = {"a",  "Bd", "_", " ", "  ",       "\t",    "v",     "V",  "1",
                          "12", ".",  ":", "-", "\xC3\xA9", " v1.2", "v3.4.", ".5", " v0.0.7"};
  int matched = 0;
  for (int round = 0; round < 50000; ++round) {
    // Each message starts with "B1:", so any board version found must name board B1; zero to nine
    // pieces follow.
    std::string message = "B1:";
    const std::size_t count = rng() % 10;
    for (std::size_t i = 0; i < count; ++i) message += pieces[rng() % std::size(pieces)];
    // The pattern runs on the trimmed text while the classifier gets the raw message, so trailing
    // blanks must not change the classifier's answer.
    const std::string_view m = trim(message);
    const auto events = run("INFO", "Mod", message);
    const int rc =
        pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(m.data()), m.size(), 0, 0, md, nullptr);
    // A negative code means no match; then any first event must be something other than a board
    // version.
    if (rc < 0) {
      ASSERT_TRUE(events.empty() || events[0].event_type != T::board_version) << message;
      continue;
    }
    ++matched;
    // Group 1 lies between ovector entries 2 and 3, group 2 between 4 and 5; the description is
    // trimmed as the classifier stores it.
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    const std::string description(trim(m.substr(ov[2], ov[3] - ov[2])));
    const std::string version(m.substr(ov[4], ov[5] - ov[4]));
    ASSERT_FALSE(events.empty()) << message;
    ASSERT_EQ(describe({events[0]}),
              describe({{T::board_version,
                         D{{"board", "B1"}, {"description", description}, {"version", version}}}}))
        << message;
  }
  // At least 100 of the 50000 messages must match, so the equality is checked on real versions and
  // not only on the no-match branch.
  EXPECT_GT(matched, 100);
  pcre2_match_data_free(md);
  pcre2_code_free(re);
}

// Every row of the rule table is shown by its sample lines: each yields the row's event with
// the row's detail keys in order, so no earlier row takes the line and no sample is stale. A
// row without samples fails.
TEST(ClassifierRules, EveryRowClassifiesItsSamples) {
  const auto rules = classifier_rules::rules();
  ASSERT_FALSE(rules.empty());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const classifier_rules::Rule& r = rules[i];
    SCOPED_TRACE("row " + std::to_string(i) + ", " + std::string(event_type_name(r.type)));
    std::vector<std::string> keys;
    // The expected keys are the row's first detail_count() detail names, in table order.
    for (std::size_t d = 0; d < r.detail_count(); ++d)
      keys.emplace_back(detail_name(r.details[d].key));
    int samples = 0;
    for (const classifier_rules::Sample& s : r.samples) {
      // Empty sample slots are skipped and do not count toward the row's samples.
      if (s.message.empty()) continue;
      ++samples;
      const auto events = classify_event(Timestamp{}, s.level, s.module, s.message, "a.log", 1);
      ASSERT_FALSE(events.empty()) << s.message;
      // A row that goes on emits the first event of its line; any other row the last.
      const LogEvent& ev = r.flow == classifier_rules::Flow::go_on ? events.front() : events.back();
      EXPECT_EQ(ev.event_type, r.type) << s.message << ": " << describe(events);
      std::vector<std::string> got;
      for (const auto& [key, value] : ev.details()) got.push_back(key);
      EXPECT_EQ(got, keys) << s.message;
    }
    EXPECT_GT(samples, 0) << "the row has no sample line";
  }
}

}  // namespace
}  // namespace quorvane
