/*
 * Tests for turning analysis results into an ordered JSON record, writing that record as text and
 * loading records back from a folder tree. `sample_results` fills every member of the results.
 * `build_analysis_json` and `analysis_record_text` must reproduce a golden file byte for byte,
 * with line ends adjusted for the platform. The `LoadRecords` fixture walks a temporary tree
 * through `load_analysis_json_files`. It collects "Loaded" lines and warnings through callbacks
 * and checks that the loader prints nothing to stdout or stderr itself. The tests cover path
 * order, skipped files, records rejected for their shape and trailing bytes, and round trips.
 */
#include "fleet/analysis_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/paths.h"
#include "core/platform.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Dereferences the parse result without a check, so callers must pass only texts that parse as ISO
// date-times.
Timestamp at(const char* iso) {
  return *parse_iso_datetime(iso);
}

// The time a record is built at where a test does not look at it.
const Timestamp kBuilt = at("2026-01-15T08:00:00");

// Binary mode keeps the file's line ends exactly as stored, so the golden comparison sees the raw
// bytes.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A record's text written with "\n" line ends, as the platform ends its lines.
std::string with_line_ends(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Each "\n" becomes the platform's line end and every other byte, '\r' included, is copied
    // unchanged. On a platform whose line end is "\r\n", "a\nb" becomes "a\r\nb".
    if (c == '\n')
      out += platform::kLineEnd;
    else
      out += c;
  }
  return out;
}

// A small but complete results record: every member of the record has something to show.
AnalysisResults sample_results() {
  AnalysisResults r;
  r.dir_name = "dgx-studio-a";
  r.dgx_dir = "fleet/dgx-studio-a";
  r.log_files = {"2024-05-01.log"};

  // Four sessions cover three end reasons, an armed reboot, and an unexpected reboot with no
  // timestamps.
  Session unexpected;
  unexpected.end_reason = kEndUnexpectedReboot;
  unexpected.first_real_timestamp = at("2024-05-01T08:00:00");
  // The fractional seconds show how sub-second times are written.
  unexpected.last_real_timestamp = at("2024-05-01T09:30:00.250");
  Session power;
  power.end_reason = kEndAcPowerCycle;
  power.first_real_timestamp = at("2024-05-01T10:00:00");
  power.last_real_timestamp = at("2024-05-02T11:00:00");
  Session armed;
  armed.end_reason = kEndNxRebootMaster;
  armed.reboot_armed = true;
  Session unexpected_without_time;
  unexpected_without_time.end_reason = kEndUnexpectedReboot;
  r.sessions = {unexpected, power, armed, unexpected_without_time};

  r.system_info.mcpu_version = "1.2.3.4";
  r.shell_config.network_config.set("eth1_hostname", "sw-east");
  // The serial is split into two literals because a hex escape runs on while hex digits follow, so
  // "\xC3\xA901" would fold "01" into the escape.
  r.shell_config.serial =
      "SN\xC3\xA9"
      "01";
  r.shell_config.model = "DGX 32";
  r.shell_config.firmware_app = "9.9.9";
  r.device_name = "Studio A";

  // The findings carry multi-byte UTF-8, embedded quotes, a source reference and an empty detail,
  // so the golden text shows how each is escaped.
  r.findings = {
      {Severity::critical,
       "I2C cascade \xE2\x80\x94 3 boards",
       "Detail \"quoted\"",
       {{"a.log", 3}}},
      {Severity::high, "Board faults", "x", {}},
      {Severity::info, "Note", "", {}},
  };
  r.error_summary.total_errors = 12;
  r.error_summary.total_warns = 3;

  BCPUHealth h;
  h.name = "BCPU3";
  h.board_type = "Video Input";
  h.i2c_failure_events = 2;
  h.board_faults = 1;
  r.bcpu_health.set("BCPU3", h);

  // The filter has a start and no end, which tests an open bound.
  r.time_filter = TimeWindow{at("2024-05-01"), std::nullopt};

  TimelineEntry start;
  start.timestamp = "2024-05-01T08:00:00";
  start.label = "Session 1 Start \xE2\x80\x94 MCPU v1.2.3.4";
  start.severity = Severity::info;
  start.category = "session_start";
  start.session_idx = 0;
  start.detail = "Boot";
  start.source = SourceRef{"2024-05-01.log", 1};
  TimelineEntry fault;
  fault.timestamp = "2024-05-01T08:00:05";
  fault.label = "BCPU3 Board Fault";
  fault.severity = Severity::critical;
  fault.category = "board_fault";
  // A tab in the detail must come out as a JSON control escape.
  fault.detail = "tab\there";
  fault.coalesced_count = 2;
  fault.presync_era = true;
  fault.estimated = true;
  r.timeline_events = {start, fault};
  return r;
}

TEST(BuildAnalysisJson, FullRecordTextMatchesGolden) {
  // The doubled slash in the report path must not reach the golden text, which holds the
  // single-slash form. The build time carries microseconds.
  const AnalysisRecord record =
      build_analysis_json(sample_results(), fs::path("fleet//dgx-studio-a/analysis.html"),
                          at("2026-02-03T04:05:06.000007"));
  const std::string text = analysis_record_text(record);
  const fs::path golden = fs::path(QUORVANE_TEST_DIR) / "fleet/expected/full_record.json";
  std::string expected = slurp(golden);
  // On Windows the golden's POSIX report path is swapped for the backslash form. Each backslash is
  // doubled because it is escaped inside the JSON string.
  if constexpr (platform::kWindows) {
    // The report's path in the platform's normal form.
    const std::string posix_path = R"("fleet/dgx-studio-a/analysis.html")";
    const std::size_t where = expected.find(posix_path);
    ASSERT_NE(where, std::string::npos);
    expected.replace(where, posix_path.size(), R"("fleet\\dgx-studio-a\\analysis.html")");
  }
  // The golden file is stored with "\n" ends, so it is converted before comparing.
  EXPECT_EQ(text, with_line_ends(expected));
}

TEST(BuildAnalysisJson, EmptyResultsGiveEveryMemberWithDefaults) {
  AnalysisResults r;
  const AnalysisRecord record = build_analysis_json(r, std::nullopt, kBuilt);
  std::vector<std::string> keys;
  // `items()` yields members in stored order, so this comparison checks member order as well as
  // names.
  for (const auto& [k, v] : record.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "dir_name", "hostname", "serial", "model", "mcpu_version", "device_name",
                      "sessions", "finding_counts", "findings", "total_errors", "total_warnings",
                      "bcpu_health", "log_period", "time_filter", "timeline_events",
                      "analysis_timestamp", "report_path"}));
  // The nested object is written as a standalone record, with two-space indentation and an empty
  // array for the reboot times.
  EXPECT_EQ(analysis_record_text(record["sessions"]),
            with_line_ends("{\n  \"count\": 0,\n  \"unexpected_restarts\": 0,\n  "
                           "\"controlled_reboots\": 0,\n  \"power_cycles\": 0,\n  "
                           "\"unexpected_reboot_timestamps\": []\n}"));
  EXPECT_EQ(record["finding_counts"].dump(),
            R"({"CRITICAL":0,"HIGH":0,"MODERATE":0,"LOW":0,"INFO":0})");
  EXPECT_EQ(record["log_period"].dump(), R"({"earliest":null,"latest":null})");
  EXPECT_TRUE(record["time_filter"].is_null());
  EXPECT_TRUE(record["report_path"].is_null());
  EXPECT_TRUE(record["mcpu_version"].is_null());
  // The build time passed in appears unchanged as the analysis timestamp.
  EXPECT_EQ(record["analysis_timestamp"], "2026-01-15T08:00:00");
}

TEST(BuildAnalysisJson, BoardsKeepTheirOrderWhateverTheirNumber) {
  AnalysisResults r;
  // Boards are inserted from BCPU40 down to BCPU1. Sorted by name, "BCPU10" would come before
  // "BCPU2", so the countdown proves insertion order is kept.
  for (int i = 40; i > 0; --i) {
    BCPUHealth h;
    h.name = "BCPU" + std::to_string(i);
    h.board_faults = i;
    r.bcpu_health.set(h.name, h);
  }
  const AnalysisRecord record = build_analysis_json(r, std::nullopt, kBuilt);
  const auto& boards = record["bcpu_health"];
  ASSERT_EQ(boards.size(), 40u);
  int expected = 40;
  for (const auto& [name, board] : boards.items()) {
    EXPECT_EQ(name, "BCPU" + std::to_string(expected));
    EXPECT_EQ(board["board_faults"], expected);
    --expected;
  }
}

TEST(AnalysisRecordText, AsciiOnlyWithSurrogatesAndControlEscapes) {
  AnalysisRecord r = AnalysisRecord::object();
  r["s"] = "\x7f\xF0\x9F\x98\x80\b\x01";
  r["bad"] = std::string("\xFF");
  EXPECT_EQ(analysis_record_text(r),
            with_line_ends(
                "{\n  \"s\": \"\\u007f\\ud83d\\ude00\\b\\u0001\",\n  \"bad\": \"\\ufffd\"\n}"));
}

class LoadRecords : public ::testing::Test {
 protected:
  testing::TempDir t;
  // Loads with callbacks that collect the loaded texts in out and the warnings in err, one
  // line each; the loader itself writes nothing to either stream.
  std::vector<AnalysisRecord> load(const fs::path& p, std::string& out, std::string& err) {
    // Both buffers are cleared so repeated loads in one test start fresh.
    out.clear();
    err.clear();
    RecordLoadCallbacks callbacks{
        [&](std::string_view line) { (out += line) += '\n'; },
        [&](std::string_view line) { (err += line) += '\n'; },
    };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto records = load_analysis_json_files(p, callbacks);
    // Empty captures show that all reporting went through the callbacks.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return records;
  }
};

// The smallest text the loader takes for a record, marked by n.
std::string minimal_record(int n, std::string_view extra = "") {
  // "sessions" and "finding_counts" are the two objects the loader requires. "n" tags which file
  // loaded, and `extra` must begin with a comma because it is spliced in before the closing brace.
  return R"({"sessions": {}, "finding_counts": {}, "n": )" + std::to_string(n) +
         std::string(extra) + "}";
}

TEST_F(LoadRecords, PathOrderHiddenFoldersAndCorruptFiles) {
  t.write("a.x/b/analysis.json", minimal_record(2));
  t.write("a/b/analysis.json", minimal_record(1));
  // Broken JSON, a leading byte-order mark and an invalid UTF-8 byte each fail with a warning.
  t.write("a/c/analysis.json", "{ not json");
  t.write("a/d/analysis.json", "\xEF\xBB\xBF" + minimal_record(9));
  t.write("a/e/analysis.json", "{\"n\": \"\xFF\"}");
  // Files with another name and dot-prefixed folders are skipped without any warning.
  t.write("a/f/other.json", minimal_record(8));
  t.write("a/g/Analysis.json", minimal_record(4));  // a record only where names ignore case
  t.write(".old/analysis.json", minimal_record(7));
  t.write("z/.hidden/analysis.json", minimal_record(6));
  t.write("zz/analysis.json", minimal_record(3, R"(, "keys": {"b": 1, "a": 2})"));
  std::string out, err;
  const auto records = load(t.path(), out, err);
  // a/b before a.x/b: components compare first.
  std::vector<int> numbers = {1, 2, 3};
  std::vector<const char*> loaded = {"a/b/analysis.json", "a.x/b/analysis.json",
                                     "zz/analysis.json"};
  if constexpr (platform::kNamesIgnoreCase) {
    // Where names ignore case, a/g/Analysis.json loads as record 4. It sorts within folder "a",
    // after a/b and before a.x/b.
    numbers.insert(numbers.begin() + 1, 4);
    loaded.insert(loaded.begin() + 1, "a/g/Analysis.json");
  }
  ASSERT_EQ(records.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(records[i]["n"], numbers[i]) << i;
  // The member order written in the file, b before a, survives loading.
  EXPECT_EQ(records.back()["keys"].dump(), R"({"b":1,"a":2})");  // member order kept
  std::string want;
  for (const char* p : loaded) want += "  Loaded: " + normal_form(t.path() / p) + "\n";
  EXPECT_EQ(out, want);
  std::istringstream lines(err);
  std::vector<std::string> warnings;
  for (std::string line; std::getline(lines, line);) warnings.push_back(line);
  // Exactly one warning per failed file, given in path order.
  ASSERT_EQ(warnings.size(), 3u) << err;
  const char* failed[] = {"a/c/analysis.json", "a/d/analysis.json", "a/e/analysis.json"};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(warnings[i].starts_with("  Warning: Could not load " +
                                        normal_form(t.path() / failed[i]) + ": "))
        << warnings[i];
}

// A named pipe or a folder called analysis.json is passed over with the warning, without
// waiting for a writer that never comes.
TEST_F(LoadRecords, OnlyRegularFilesAreRead) {
  QUORVANE_POSIX_ONLY(testing::kNoNamedPipes);
  t.mkdir("pipe");
  ASSERT_TRUE(testing::make_fifo(t.path() / "pipe/analysis.json"));
  t.mkdir("folder/analysis.json");
  t.write("good/analysis.json", R"({"sessions": {}, "finding_counts": {}})");
  std::string out, err;
  EXPECT_EQ(load(t.path(), out, err).size(), 1u);
  const std::string root = normal_form(t.path());
  // The folder's warning comes before the pipe's because "folder" sorts before "pipe".
  EXPECT_EQ(err, "  Warning: Could not load " + root +
                     "/folder/analysis.json: not a regular file\n  Warning: Could not load " +
                     root + "/pipe/analysis.json: not a regular file\n");
}

// JSON that is not a record the summary can read is passed over with a warning that names the
// defect; the records beside it still load.
TEST_F(LoadRecords, JsonThatIsNotARecordIsPassedOverByName) {
  // Each case pairs a text with the exact reason the warning must give.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"[1, 2]", "not an analysis record: not a JSON object"},
      {R"({"finding_counts": {}})", "not an analysis record: no \"sessions\" object"},
      {R"({"sessions": [], "finding_counts": {}})",
       "not an analysis record: no \"sessions\" object"},
      {R"({"sessions": {}})", "not an analysis record: no \"finding_counts\" object"},
      {R"({"sessions": {}, "finding_counts": {}, "hostname": 7})",
       "not an analysis record: \"hostname\" is not a text"},
      {R"({"sessions": {}, "finding_counts": {}, "report_path": {"x": 1}})",
       "not an analysis record: \"report_path\" is not a text"},
      {R"({"sessions": {}, "finding_counts": {}, "total_errors": "12"})",
       "not an analysis record: \"total_errors\" is not a whole number from 0"},
      {R"({"sessions": {"count": 1.5}, "finding_counts": {}})",
       "not an analysis record: \"sessions.count\" is not a whole number from 0"},
      {R"({"sessions": {"unexpected_restarts": -1}, "finding_counts": {}})",
       "not an analysis record: \"sessions.unexpected_restarts\" is not a whole number from 0"},
      {R"({"sessions": {}, "finding_counts": {"HIGH": 18446744073709551615}})",
       "not an analysis record: \"finding_counts.HIGH\" is not a whole number from 0"},
      {R"({"sessions": {"unexpected_reboot_timestamps": {}}, "finding_counts": {}})",
       "not an analysis record: \"sessions.unexpected_reboot_timestamps\" is not an array"},
      {R"({"sessions": {}, "finding_counts": {}, "log_period": "2025"})",
       "not an analysis record: \"log_period\" is not an object"},
      {R"({"sessions": {}, "finding_counts": {}, "findings": {}})",
       "not an analysis record: \"findings\" is not an array"},
      {R"({"sessions": {}, "finding_counts": {}, "findings": [{}, "x"]})",
       "not an analysis record: \"findings[1]\" is not an object"},
      {R"({"sessions": {}, "finding_counts": {}, "findings": [{"title": "t", "detail": 3}]})",
       "not an analysis record: \"findings[0].detail\" is not a text"},
  };
  for (const auto& c : cases) {
    // A fresh tree per case, with a good record beside the bad one. Only b/analysis.json may warn.
    testing::TempDir dir;
    dir.write("a/analysis.json", minimal_record(1));
    dir.write("b/analysis.json", c.text);
    std::string out, err;
    const auto records = load(dir.path(), out, err);
    EXPECT_EQ(records.size(), 1u) << c.text;
    EXPECT_EQ(err, "  Warning: Could not load " + normal_form(dir.path() / "b/analysis.json") +
                       ": " + c.reason + "\n");
  }
  // What the summary reads as defaults, or ignores, does not make a file unreadable.
  const char* accepted[] = {
      R"({"sessions": {}, "finding_counts": {}})",
      R"({"sessions": {"unexpected_reboot_timestamps": [1, {"ts": 5}]}, "finding_counts": {},
          "hostname": null, "log_period": null, "findings": [{}, {"severity": null}],
          "total_errors": 0, "timeline_events": "anything"})",
      R"({"sessions": {}, "finding_counts": {}, "log_period": {"earliest": 3, "latest": "x"}})",
  };
  for (const char* text : accepted) {
    testing::TempDir dir;
    dir.write("analysis.json", text);
    std::string out, err;
    EXPECT_EQ(load(dir.path(), out, err).size(), 1u) << text << err;
  }
}

TEST_F(LoadRecords, MissingPathOrFileGivesNothingSilently) {
  const auto file = t.write("analysis.json", "{}");
  std::string out, err;
  // A missing path and a path to a file rather than a folder both yield no records and no
  // messages. The file's "{}" is never even checked.
  EXPECT_TRUE(load(t.path() / "missing", out, err).empty());
  EXPECT_TRUE(load(file, out, err).empty());
  EXPECT_EQ(out + err, "");
}

// Only regular files are read: a pipe named analysis.json is passed over at once, never waited
// on, as is a folder of that name; the record beside them still loads.
TEST_F(LoadRecords, PipesAndFoldersNamedLikeARecordArePassedOverWithoutWaiting) {
  t.write("a/analysis.json", minimal_record(1));
  QUORVANE_POSIX_ONLY(testing::kNoNamedPipes);
  // b holds a named pipe and c a folder, both named analysis.json. They warn in that path order.
  fs::create_directories(t.path() / "b");
  ASSERT_TRUE(testing::make_fifo(t.path() / "b/analysis.json"));
  fs::create_directories(t.path() / "c/analysis.json");
  std::string out, err;
  const auto records = load(t.path(), out, err);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["n"], 1);
  const std::string root = normal_form(t.path());
  EXPECT_EQ(err, "  Warning: Could not load " + root +
                     "/b/analysis.json: not a regular file\n  Warning: Could not load " + root +
                     "/c/analysis.json: not a regular file\n");
}

// Loading the written text must give a record equal to the built one, with its values, escapes and
// member order.
TEST_F(LoadRecords, RecordRoundTripsThroughItsFile) {
  const AnalysisRecord record =
      build_analysis_json(sample_results(), fs::path("x/analysis.html"), kBuilt);
  t.write("sw/analysis.json", analysis_record_text(record));
  std::string out, err;
  const auto records = load(t.path(), out, err);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], record);
}

// Only white space may follow the record's value. The JSON library takes a NUL byte for the
// end of the text, so a NUL and anything after it would pass unseen.
TEST_F(LoadRecords, AnythingButWhiteSpaceAfterTheValueIsNotARecord) {
  const std::string good = minimal_record(1);
  // The bad tails are: a NUL with garbage after it, a lone NUL, NULs after white space, a stray
  // word and a second value.
  const std::string cases[] = {
      good + std::string("\0", 1) + "garbage",
      good + std::string("\0", 1),
      good + " \n" + std::string("\0\0", 2),
      good + " x",
      good + "{}",
  };
  for (const std::string& text : cases) {
    testing::TempDir dir;
    dir.write("a/analysis.json", minimal_record(0));
    dir.write("b/analysis.json", text);
    // Trailing spaces, CR, LF and tab are white space, so c still loads.
    dir.write("c/analysis.json", good + " \r\n\t ");
    std::string out, err;
    const auto records = load(dir.path(), out, err);
    ASSERT_EQ(records.size(), 2u) << err;
    // records[0] comes from a (n 0) and records[1] from c (n 1). b is the one rejected, with a
    // single warning line.
    EXPECT_EQ(records[1]["n"], 1);
    EXPECT_TRUE(err.starts_with("  Warning: Could not load " +
                                normal_form(dir.path() / "b/analysis.json") + ": "))
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

}  // namespace
}  // namespace quorvane
