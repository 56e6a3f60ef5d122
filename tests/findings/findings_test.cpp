/*
 * Drives generate_findings through run, which also feeds it the error summary of the same events,
 * and compares what each finding shows (severity, title, detail and sources) against expected
 * values. Small builders set only the fields each rule reads, using fixed sources and one fixed
 * instant. The cases cover each rule's thresholds, the wording and rounding of numbers, which
 * inputs yield nothing, and the final order. That order is severity first, with equal severities
 * kept in the order the rules produced them. The last test checks that each finding's kind and
 * subject alone rebuild its texts.
 */
#include "findings/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "health/make_event.h"

namespace quorvane {
namespace {

using testing::after;
using testing::at;
using testing::make_event;

// The quarter second is dropped when shown, so real times appear as "2024-05-01 10:00:00".
const Timestamp kT = at("2024-05-01T10:00:00.250");

struct Inputs {
  std::vector<Session> sessions;
  OrderedMap<BCPUHealth> health;
  EdidAnalysis edid;
  std::vector<I2CCascade> cascades;
  std::vector<LogEvent> events;
  ShellConfig shell;
};

// Derives the error summary from the same events, so summary-based and event-based rules see
// consistent input.
std::vector<Finding> run(const Inputs& in) {
  return generate_findings(in.sessions, in.health, in.edid, in.cascades,
                           summarize_errors(in.events), in.events, in.shell);
}

// What pages and records show of a finding: its severity, texts and sources.
struct Shown {
  Severity severity;
  std::string title;
  std::string detail;
  std::vector<SourceRef> sources;
  // Kind and subject are left out of the comparison; KindsAndSubjects checks them separately.
  bool operator==(const Shown&) const = default;
  friend void PrintTo(const Shown& s, std::ostream* os) {
    *os << severity_name(s.severity) << " \"" << s.title << "\" \"" << s.detail << "\" ("
        << s.sources.size() << " sources)";
  }
};

Shown shown(const Finding& f) {
  return {f.severity, f.title, f.detail, f.sources};
}

std::vector<Shown> shown(const std::vector<Finding>& findings) {
  std::vector<Shown> out;
  for (const auto& f : findings) out.push_back(shown(f));
  return out;
}

std::vector<std::string> titles(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.title);
  return out;
}

// Every cascade gets the same two i2c.log sources, and real_time follows is_real_timestamp of the
// given instant.
I2CCascade cascade(Timestamp ts, std::vector<std::string> bcpus, std::int64_t count,
                   bool reboot_related, bool log_collection,
                   std::optional<std::string> detail = std::nullopt) {
  I2CCascade c;
  c.timestamp = ts;
  c.bcpus = std::move(bcpus);
  c.count = count;
  c.real_time = is_real_timestamp(ts);
  c.sources = {{"i2c.log", 10}, {"i2c.log", 11}};
  c.reboot_related = reboot_related;
  c.reboot_detail = std::move(detail);
  c.log_collection = log_collection;
  return c;
}

BCPUHealth board(std::string name, std::int64_t faults, std::int64_t i2c_bursts = 0) {
  BCPUHealth h;
  h.name = std::move(name);
  h.board_faults = faults;
  h.i2c_failure_events = i2c_bursts;
  return h;
}

// The name is copied before h is moved, because the order in which the two arguments of set are
// evaluated is unspecified.
void add_board(OrderedMap<BCPUHealth>& health, BCPUHealth h) {
  const std::string name = h.name;
  health.set(name, std::move(h));
}

// All events share kT and the file x.log, so expected sources differ only by the line number given
// here.
LogEvent typed(EventType type, std::int64_t line, Details details = {}) {
  return make_event(type, kT, std::move(details), "x.log", line);
}

TEST(GenerateFindings, NothingToReport) {
  EXPECT_TRUE(run({}).empty());
}

TEST(GenerateFindings, CascadesAreExpectedDuringRebootsAndCriticalOtherwise) {
  Inputs in;
  in.cascades = {
      cascade(kT, {"10", "2", "3"}, 12, true, false, "Arming reboot: user request"),
      cascade(at("2070-01-01T00:00:05.500"), {"1", "2", "?"}, 4, false, false),
      cascade(kT, {"4", "5", "6"}, 9, false, true),  // log collection: no finding
      cascade(at("2024-05-02T00:00:00.000"), {"7", "8", "9"}, 3, true, false),
  };
  const std::vector<SourceRef> src = {{"i2c.log", 10}, {"i2c.log", 11}};
  // The critical cascade leads although listed second. Its 2070 instant is shown as pre-sync with
  // microseconds, and "?" still counts among the 3 BCPUs. The reboot-related one with no detail is
  // described as "System reboot".
  const std::vector<Finding> expected = {
      {Severity::critical, "I2C cascade failure across BCPUs BCPU1, BCPU2, BCPU?",
       "At 2070-01-01 00:00:05.500000 (pre-sync), I2C communication failed simultaneously on 3 "
       "BCPUs (4 error events). This pattern triggers an MCPU hard reboot.",
       src},
      {Severity::info, "I2C errors during intentional reboot (expected behavior)",
       "At 2024-05-01 10:00:00, I2C errors occurred on BCPUs BCPU10, BCPU2, BCPU3 (12 error "
       "events) immediately before: Arming reboot: user request. This is normal behavior when "
       "the system is rebooting.",
       src},
      {Severity::info, "I2C errors during intentional reboot (expected behavior)",
       "At 2024-05-02 00:00:00, I2C errors occurred on BCPUs BCPU7, BCPU8, BCPU9 (3 error "
       "events) immediately before: System reboot. This is normal behavior when the system is "
       "rebooting.",
       src},
  };
  EXPECT_EQ(shown(run(in)), shown(expected));
}

TEST(GenerateFindings, ArmedRebootsAreReportedUnlessACascadeIsUnexplained) {
  Session armed1;
  armed1.reboot_armed = true;
  armed1.reboot_type = "Arming reboot for firmware update";
  // Shown truncated to the second in the title.
  armed1.last_real_timestamp = at("2024-05-01T12:34:56.789");
  armed1.end_reason = "NX reboot master";
  armed1.end_reason_source = SourceRef{"b.log", 9};
  // Each missing piece appears as "unknown" in the title or detail, and a missing source leaves
  // the source list empty.
  Session armed2;  // no last real time, empty reboot type, no source
  armed2.reboot_armed = true;
  armed2.reboot_type = "";
  armed2.end_reason = "NX reboot master";
  Session plain;
  plain.end_reason = "active / end of logs";

  const std::vector<Finding> reboots = {
      {Severity::info,
       "MCPU reboot at 2024-05-01 12:34:56",
       "The system performed a reboot: Arming reboot for firmware update",
       {{"b.log", 9}}},
      {Severity::info, "MCPU reboot at unknown", "The system performed a reboot: unknown", {}},
  };

  struct Case {
    const char* name;
    std::vector<I2CCascade> cascades;
    bool reported;
  };
  const Case cases[] = {
      {"no cascade", {}, true},
      {"log-collection cascade", {cascade(kT, {"1", "2", "3"}, 3, false, true)}, true},
      {"reboot-related cascade", {cascade(kT, {"1", "2", "3"}, 3, true, false)}, true},
      {"unexplained cascade",
       {cascade(kT, {"1", "2", "3"}, 3, true, false),
        cascade(kT, {"1", "2", "3"}, 3, false, false)},
       false},
  };
  for (const auto& c : cases) {
    Inputs in;
    in.sessions = {armed1, plain, armed2};
    in.cascades = c.cascades;
    std::vector<Finding> got;
    // The prefix test keeps only the reboot findings, so cascade findings do not disturb the
    // comparison.
    for (const auto& f : run(in))
      if (f.title.rfind("MCPU reboot at ", 0) == 0) got.push_back(f);
    // Any cascade that is neither reboot-related nor log collection suppresses every armed-reboot
    // finding; otherwise each armed session yields one finding in session order.
    EXPECT_EQ(shown(got), shown(c.reported ? reboots : std::vector<Finding>{})) << c.name;
  }
  Inputs no_armed;
  no_armed.sessions = {plain};
  // A session ending with "active / end of logs" and no armed reboot yields nothing.
  EXPECT_TRUE(run(no_armed).empty());
}

TEST(GenerateFindings, RestartsInSessionOrder) {
  Session power;
  power.end_reason = "AC power cycle";
  power.last_real_timestamp = at("2024-05-01T08:00:00.000");
  power.end_reason_source = SourceRef{"c.log", 1};
  Session crash;
  crash.end_reason = "Unexpected reboot";
  crash.last_real_timestamp = at("2024-05-03T09:15:30.999");
  crash.end_reason_source = SourceRef{"e.log", 2};
  Session crash_untimed;
  crash_untimed.end_reason = "Unexpected reboot";
  Session restart;
  restart.end_reason = "restart";

  Inputs in;
  in.sessions = {crash, restart, power, crash_untimed};
  const std::string ac_detail =
      "The system restarted with a power-on reset without going through a normal shutdown "
      "sequence (no 'Arming reboot' detected). This indicates an AC power cycle or unexpected "
      "power loss.";
  const std::string crash_detail =
      "The MCPU stopped without a normal shutdown sequence (no 'Arming reboot' or subsystem "
      "suspension detected). Logs stopped abruptly and the next boot reported 'software "
      "reset', indicating the MCPU may have crashed or been externally reset.";
  // The three crash and power sessions keep their session order, while the plain "restart" session
  // yields nothing. 09:15:30.999 is shown as 09:15:30, truncated rather than rounded.
  const std::vector<Finding> expected = {
      {Severity::critical,
       "Unexpected reboot at 2024-05-03 09:15:30",
       crash_detail,
       {{"e.log", 2}}},
      {Severity::critical, "AC power cycle at 2024-05-01 08:00:00", ac_detail, {{"c.log", 1}}},
      {Severity::critical, "Unexpected reboot at unknown", crash_detail, {}},
  };
  EXPECT_EQ(shown(run(in)), shown(expected));
}

TEST(GenerateFindings, FaultLoopAndI2CThresholds) {
  struct Case {
    std::int64_t faults;
    std::int64_t i2c_bursts;
    std::vector<std::string> titles;
  };
  // 3 faults give a fault-loop finding, which replaces the I2C one even with 7 bursts. Below that,
  // 5 bursts give an I2C finding and 4 give none.
  const Case cases[] = {
      {3, 7, {"BCPU4 stuck in fault/recovery loop (3 faults)"}},
      {3, 0, {"BCPU4 stuck in fault/recovery loop (3 faults)"}},
      {2, 5, {"BCPU4: 5 I2C failure events"}},
      {2, 4, {}},
      {0, 5, {"BCPU4: 5 I2C failure events"}},
  };
  for (const auto& c : cases) {
    Inputs in;
    add_board(in.health, board("BCPU4", c.faults, c.i2c_bursts));
    const auto findings = run(in);
    EXPECT_EQ(titles(findings), c.titles) << c.faults << " faults, " << c.i2c_bursts;
  }
}

TEST(GenerateFindings, FaultLoopDetailAndBoardNameOrder) {
  BCPUHealth b2 = board("BCPU2", 4);
  b2.fault_reasons = {{"5", 3}, {"?", 1}};
  b2.recoveries = 6;
  b2.unavailable_count = 2;
  b2.fault_sources = {{"f.log", 3}, {"f.log", 8}, {"g.log", 1}, {"g.log", 2}};
  BCPUHealth b10 = board("BCPU10", 3);
  b10.fault_reasons = {{"7", 3}};
  BCPUHealth i2c_b3 = board("BCPU3", 0, 9);
  i2c_b3.status_fetch_failures = 2;
  i2c_b3.i2c_failure_sources = {{"i.log", 4}};
  BCPUHealth i2c_b11 = board("BCPU11", 1, 6);

  Inputs in;
  add_board(in.health, i2c_b3);
  add_board(in.health, b2);
  add_board(in.health, i2c_b11);
  add_board(in.health, b10);
  const auto findings = run(in);
  // Fault loops, which are critical, come before the high-severity I2C findings. Within each
  // group, boards run in text order of name (BCPU10 before BCPU2, BCPU11 before BCPU3), not in
  // insertion order.
  ASSERT_EQ(findings.size(), 4u);
  EXPECT_EQ(findings[0].title, "BCPU10 stuck in fault/recovery loop (3 faults)");
  // Reason codes print in the style {'5': 3, '?': 1} in their given order, and the loop finding's
  // sources are the board's fault_sources.
  EXPECT_EQ(shown(findings[1]),
            shown(Finding{Severity::critical, "BCPU2 stuck in fault/recovery loop (4 faults)",
                          "BCPU2 experienced 4 board fault events (reason codes: {'5': "
                          "3, '?': 1}), 6 recovery attempts, 2 unavailable events.",
                          b2.fault_sources}));
  // BCPU11 has only one fault, below the loop threshold, so its 6 bursts give an I2C finding with
  // no sources.
  EXPECT_EQ(shown(findings[2]), shown(Finding{Severity::high,
                                              "BCPU11: 6 I2C failure events",
                                              "0 status fetch failures, 1 board faults.",
                                              {}}));
  EXPECT_EQ(shown(findings[3]), shown(Finding{Severity::high,
                                              "BCPU3: 9 I2C failure events",
                                              "2 status fetch failures, 0 board faults.",
                                              {{"i.log", 4}}}));
}

TEST(GenerateFindings, CycleSentenceFromRealFaultGaps) {
  struct Case {
    std::vector<double> gaps;  // seconds between neighbouring real fault instants
    std::string sentence;
  };
  // Gaps of 0, any negative gap and gaps of 3600 s or more are dropped before averaging. A mean
  // below 60 s prints as whole seconds rounded half to even, so 59.5 gives "60 seconds". From 60 s
  // up it prints as minutes with one decimal: {90, 120} averages 105 s, which is 1.75 minutes and
  // shows as 1.8.
  const Case cases[] = {
      {{30, 50}, " Average cycle interval: 40 seconds."},
      {{90, 120}, " Average cycle interval: 1.8 minutes."},  // 1.75 to even
      {{40, 41}, " Average cycle interval: 40 seconds."},    // 40.5 to even
      {{41, 42}, " Average cycle interval: 42 seconds."},    // 41.5 to even
      {{59, 60}, " Average cycle interval: 60 seconds."},    // 59.5 is still below a minute
      {{60}, " Average cycle interval: 1.0 minutes."},
      {{0, 30, 3600, 4000}, " Average cycle interval: 30 seconds."},
      {{-10, 30}, " Average cycle interval: 30 seconds."},  // listed order, not sorted
      {{3599.5}, " Average cycle interval: 60.0 minutes."},
      {{}, ""},
      {{3600, 7200}, ""},
      {{0, 0}, ""},
  };
  for (const auto& c : cases) {
    BCPUHealth h = board("BCPU1", 3);
    h.fault_reasons = {{"5", 3}};
    Timestamp t = kT;
    h.fault_timestamps.push_back(t);
    // Timestamps follow the listed gaps, so a negative gap places a fault before its neighbour.
    for (double g : c.gaps) {
      t = after(t, g);
      h.fault_timestamps.push_back(t);
    }
    Inputs in;
    add_board(in.health, h);
    const auto findings = run(in);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].detail,
              "BCPU1 experienced 3 board fault events (reason codes: {'5': 3}), 0 recovery "
              "attempts, 0 unavailable events." +
                  c.sentence)
        << ::testing::PrintToString(c.gaps);
  }
}

TEST(GenerateFindings, EdidStormsAndFetchFailures) {
  Inputs in;
  in.edid.storms = {{"3", "2", 60, 5.0, {{"e.log", 1}}}, {"4", "1", 80, 2.25, {}}};
  in.edid.fetch_fails = {{"7", 2}, {"9", 1}, {"3", 5}};
  in.edid.fetch_sources = {{"7", {{"f.log", 1}, {"f.log", 2}}},
                           {"9", {{"f.log", 3}}},
                           {"3", {{"g.log", 1}, {"g.log", 2}}}};
  // Only outputs failing at least twice are listed, and they are ordered by count in the text. The
  // sources follow the input order (7 then 3), so output 9, with one failure, adds none. Storms
  // come after as info, and 2.25 is shown as 2.2.
  const std::vector<Finding> expected = {
      {Severity::moderate,
       "EDID fetch failures on 2 outputs",
       "Repeated EDID negotiation failures: Output 3 (5x), Output 7 (2x). Check downstream "
       "devices and cables on affected outputs.",
       {{"f.log", 1}, {"f.log", 2}, {"g.log", 1}, {"g.log", 2}}},
      {Severity::info,
       "Excessive EDID requests on BCPU3 port 2",
       "EDID cleared 60 times with average interval of 5.0 seconds. This is unusual but not "
       "indicative of a fault.",
       {{"e.log", 1}}},
      {Severity::info,
       "Excessive EDID requests on BCPU4 port 1",
       "EDID cleared 80 times with average interval of 2.2 seconds. This is unusual but not "
       "indicative of a fault.",
       {}},
  };
  EXPECT_EQ(shown(run(in)), shown(expected));

  Inputs single;
  single.edid.fetch_fails = {{"7", 1}, {"3", 1}};
  // With each output failing only once, no fetch-failure finding is produced.
  EXPECT_TRUE(run(single).empty());
}

TEST(GenerateFindings, EventCountRules) {
  Inputs in;
  in.events = {
      typed(EventType::power_alarm, 1, {{"slot", "2"}, {"detail", "AC SLOT 2 empty"}}),
      typed(EventType::sd_card_error, 2, {{"detail", "Partition 3 not found"}}),
      typed(EventType::power_alarm, 3, {{"detail", "Power roll-up alarm"}}),
      typed(EventType::ping_timeout, 4),
      typed(EventType::transport_quality_error, 5, {{"detail", "NULL x transport quality"}}),
      typed(EventType::sd_card_error, 6, {{"detail", "Partition 4 not found"}}),
      typed(EventType::ping_timeout, 7),
  };
  for (std::int64_t i = 0; i < 4; ++i)
    in.events.push_back(typed(EventType::icsp_stack_failure, 10 + i));
  // Alarm and SD card details come from the first such event. Transport quality reports even a
  // single event, written as "(1 events)".
  const std::vector<Finding> expected = {
      {Severity::high,
       "Power alarm events (2 occurrences)",
       "AC SLOT 2 empty",
       {{"x.log", 1}, {"x.log", 3}}},
      {Severity::moderate,
       "SD card partition error on every boot",
       "Partition 3 not found",
       {{"x.log", 2}, {"x.log", 6}}},
      {Severity::moderate,
       "Network ping timeouts (2 events)",
       "ICSP stack ping timeouts indicate master-device communication issues.",
       {{"x.log", 4}, {"x.log", 7}}},
      {Severity::moderate,
       "Transport quality collection errors (1 events)",
       "NULL values in transport quality metrics. Often appears as a precursor to I2C cascade "
       "failures.",
       {{"x.log", 5}}},
  };
  // Four ICSP stack failures give nothing.
  EXPECT_EQ(shown(run(in)), shown(expected));  // four ICSP stack failures give nothing

  in.events.push_back(typed(EventType::icsp_stack_failure, 14));
  const auto findings = run(in);
  // The fifth ICSP stack failure yields a high finding, which sorts right after the high power
  // alarm.
  ASSERT_EQ(findings.size(), 5u);
  EXPECT_EQ(
      shown(findings[1]),
      shown(Finding{Severity::high,
                    "ICSP stack message transmission failures (5 events)",
                    "Bulk ICSP message send failures indicate protocol saturation or network "
                    "communication breakdown between master and switcher.",
                    {{"x.log", 10}, {"x.log", 11}, {"x.log", 12}, {"x.log", 13}, {"x.log", 14}}}));

  // A first alarm without a detail gives an empty detail.
  Inputs bare;
  bare.events = {typed(EventType::power_alarm, 1), typed(EventType::sd_card_error, 2)};
  const auto bare_findings = run(bare);
  ASSERT_EQ(bare_findings.size(), 2u);
  EXPECT_EQ(bare_findings[0].detail, "");
  EXPECT_EQ(bare_findings[1].detail, "");
}

TEST(GenerateFindings, ConfigurationErrorsCountDistinct60CharacterPrefixes) {
  const std::string shared(60, 'a');
  Inputs in;
  std::int64_t line = 0;
  // shared+"1" and shared+"2" cut to the same 60 characters, and "Zeta" repeats. With the empty
  // text from the detail-less event, that leaves 7 distinct prefixes among 9 events.
  for (const std::string& d :
       {shared + "1", std::string("Zeta"), shared + "2", std::string("alpha"), std::string("Beta"),
        std::string("gamma"), std::string("delta"), std::string("Zeta")})
    in.events.push_back(typed(EventType::config_error, ++line, {{"detail", d}}));
  in.events.push_back(typed(EventType::config_error, ++line));  // no detail: the empty text
  const auto findings = run(in);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].severity, Severity::moderate);
  EXPECT_EQ(findings[0].title, "Configuration errors (9 events, 7 unique)");
  // Only the first five distinct prefixes in byte order are listed: the empty text, upper case and
  // then lower case, so "delta" and "gamma" are left out.
  EXPECT_EQ(findings[0].detail, "Unique errors: ; Beta; Zeta; " + shared + "; alpha");
  EXPECT_EQ(findings[0].sources.size(), 9u);
  EXPECT_EQ(findings[0].sources.back(), (SourceRef{"x.log", 9}));
}

TEST(GenerateFindings, ForcedRebootsRxChecksVicAndCfgvar) {
  Inputs in;
  in.shell.forced_bcpu_reboots = {"3", "7"};
  in.shell.forced_bcpu_reboot_sources = {{"DGX_SHELL_output.log", 12}};
  BCPUHealth b5 = board("BCPU5", 0);
  b5.rx_check_failures = 1;
  b5.rx_check_sources = {{"r.log", 5}};
  BCPUHealth b2 = board("BCPU2", 0);
  b2.rx_check_failures = 3;
  b2.rx_check_sources = {{"r.log", 2}, {"r.log", 3}, {"r.log", 4}};
  BCPUHealth b9 = board("BCPU9", 0);
  b9.rx_check_failures = 1;
  b9.rx_check_sources = {{"r.log", 9}};
  add_board(in.health, b5);
  add_board(in.health, b2);
  add_board(in.health, board("BCPU4", 0));
  add_board(in.health, b9);
  std::int64_t line = 0;
  // The empty entry adds an event without a port, which is shown as "port ?".
  for (const char* port : {"4", "4", "7", "", "7", "7"}) {
    Details d;
    if (*port) d.set("port", std::string(port));
    in.events.push_back(typed(EventType::vic_parse_fail, ++line, d));
  }
  for (const char* port : {"2", "10", "1", "10", ""}) {
    Details d = {{"bcpu", "1"}};
    if (*port) d.set("port", std::string(port));
    in.events.push_back(typed(EventType::cfgvar_timeout, ++line, d));
  }
  // RX boards are listed by count, and their sources follow board insertion order (BCPU5, BCPU2,
  // BCPU9); BCPU4 has no failures and is left out. VIC ports are listed by count. Cfgvar ports are
  // distinct and in text order, "1, 10, 2, ?". The findings sort moderate, then low, then info.
  const std::vector<Finding> expected = {
      {Severity::moderate,
       "Board RX check failures on 3 BCPUs",
       "Failed RX checks: BCPU2 (3x), BCPU5 (1x), BCPU9 (1x). May indicate signal integrity "
       "issues.",
       {{"r.log", 5}, {"r.log", 2}, {"r.log", 3}, {"r.log", 4}, {"r.log", 9}}},
      {Severity::moderate,
       "VIC parse failures (6 events)",
       "Unable to parse Video Identification Code on port 7 (3x), port 4 (2x), port ? (1x). "
       "May indicate HDMI/DXLink signal issues.",
       {{"x.log", 1}, {"x.log", 2}, {"x.log", 3}, {"x.log", 4}, {"x.log", 5}, {"x.log", 6}}},
      {Severity::low,
       "cfgvar read timeouts (5 events) on ports 1, 10, 2, ?",
       "Configuration variable reads timed out, possibly related to board communication "
       "issues.",
       {{"x.log", 7}, {"x.log", 8}, {"x.log", 9}, {"x.log", 10}, {"x.log", 11}}},
      {Severity::info,
       "Forced BCPU reboots configured on startup (3, 7)",
       "DGX_SHELL_output.log contains shell_start_cmdstr that forces reboots of 3, 7 on every "
       "system startup. This is likely a workaround for known instability.",
       {{"DGX_SHELL_output.log", 12}}},
  };
  EXPECT_EQ(shown(run(in)), shown(expected));
}

TEST(GenerateFindings, StableSeverityOrder) {
  Inputs in;
  // Produced in rule order: INFO storm (7), HIGH power alarm (9), LOW cfgvar (19) ...
  in.edid.storms = {{"3", "2", 60, 5.0, {}}};
  in.events = {typed(EventType::cfgvar_timeout, 1, {{"port", "1"}}),
               typed(EventType::power_alarm, 2)};
  // ... and one CRITICAL finding each of rules 2, 5 and 6, which keep that order.
  add_board(in.health, board("BCPU1", 3));
  Session crash;
  crash.end_reason = "Unexpected reboot";
  in.sessions = {crash};
  in.cascades = {cascade(kT, {"1", "2", "3"}, 3, false, false)};
  in.shell.forced_bcpu_reboots = {"3"};

  // The three critical findings keep their rule order of cascade, restart and fault loop ahead of
  // high, low and info.
  const std::vector<std::string> expected = {
      "I2C cascade failure across BCPUs BCPU1, BCPU2, BCPU3",
      "Unexpected reboot at unknown",
      "BCPU1 stuck in fault/recovery loop (3 faults)",
      "Power alarm events (1 occurrences)",
      "cfgvar read timeouts (1 events) on ports 1",
      "Excessive EDID requests on BCPU3 port 2",
      "Forced BCPU reboots configured on startup (3)",
  };
  EXPECT_EQ(titles(run(in)), expected);
}

// Each finding carries its kind and the facts its texts were written from; the report's
// actions read them, not the texts.
TEST(GenerateFindings, KindsAndSubjects) {
  Inputs in;
  in.cascades = {cascade(kT, {"1", "2"}, 4, false, false)};
  BCPUHealth loop = board("BCPU07", 3);
  loop.fault_reasons = {{"5", 3}};
  // Gaps of 30 s and 60 s give a mean_fault_gap of 45.
  loop.fault_timestamps = {kT, after(kT, 30), after(kT, 90)};
  add_board(in.health, loop);
  add_board(in.health, board("Front", 4));
  in.edid.fetch_fails = {{"7", 2}, {"3", 5}};
  in.events = {typed(EventType::sd_card_error, 1, {{"detail", "Partition 3 not found"}}),
               typed(EventType::power_alarm, 2, {{"detail", "AC SLOT 1 fault"}})};
  const auto findings = run(in);
  std::vector<FindingKind> kinds;
  for (const auto& f : findings) kinds.push_back(f.kind);
  // "Front" sorts after "BCPU07", so its loop finding is second. Among the moderate findings, EDID
  // fetch failures come before the SD card error.
  EXPECT_EQ(kinds, (std::vector<FindingKind>{FindingKind::cascade_failure, FindingKind::fault_loop,
                                             FindingKind::fault_loop, FindingKind::power_alarms,
                                             FindingKind::edid_fetch_failures,
                                             FindingKind::sd_card_error}));
  ASSERT_EQ(findings.size(), 6u);

  const auto& cascade_facts = std::get<CascadeSubject>(findings[0].subject);
  EXPECT_EQ(cascade_facts.bcpus, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(cascade_facts.events, 4);
  const auto& b07 = std::get<BoardSubject>(findings[1].subject);
  EXPECT_EQ(b07.board, "BCPU07");
  // The board number is taken from the name as written, and a name without one ("Front") has none.
  EXPECT_EQ(b07.number, "07");  // as written, leading zero kept
  EXPECT_EQ(b07.board_faults, 3);
  EXPECT_EQ(b07.mean_fault_gap, 45.0);
  EXPECT_EQ(std::get<BoardSubject>(findings[2].subject).number, std::nullopt);  // "Front"
  EXPECT_EQ(std::get<EventsSubject>(findings[3].subject), (EventsSubject{1, "AC SLOT 1 fault"}));
  // Counts are ordered by count, highest first.
  EXPECT_EQ(std::get<TallySubject>(findings[4].subject).counts,
            (std::vector<std::pair<std::string, std::int64_t>>{{"3", 5}, {"7", 2}}));

  // The texts are written from the subject alone.
  for (const Finding& f : findings) {
    // Rebuilding a finding from kind, subject and sources must reproduce the same shown texts.
    const Finding again = make_finding(f.kind, f.subject, f.sources);
    EXPECT_EQ(shown(again), shown(f)) << f.title;
  }
}

}  // namespace
}  // namespace quorvane
