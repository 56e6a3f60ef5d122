#include "fleet/summary_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/paths.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Loaded {
  std::string out, err;
};

std::vector<AnalysisRecord> load_full(const fs::path& p, Loaded& told) {
  RecordLoadCallbacks callbacks{[&](std::string_view l) { (told.out += l) += '\n'; },
                                [&](std::string_view l) { (told.err += l) += '\n'; }};
  return load_analysis_json_files(p, callbacks);
}

std::vector<SummaryRecord> load_summary(const fs::path& p, Loaded& told) {
  RecordLoadCallbacks callbacks{[&](std::string_view l) { (told.out += l) += '\n'; },
                                [&](std::string_view l) { (told.err += l) += '\n'; }};
  return load_summary_records(p, callbacks);
}

// Reading straight into the summary's part passes over what the summary does not read, and
// decides and tells exactly as the full loader does: the same files load, with the same
// values for the summary, and the same warnings name the same defects.
TEST(LoadSummaryRecords, DecidesAndReadsAsTheFullLoader) {
  const char* texts[] = {
      // Complete, with members nothing reads at every level.
      R"({"dir_name": "a", "hostname": "h", "serial": "S", "model": "AMX DGX", "mcpu_version": "1",
          "device_name": "D", "unknown": {"bulk": [1, 2, {"x": "y"}]},
          "sessions": {"count": 3, "unexpected_restarts": 1, "controlled_reboots": 9,
                       "unexpected_reboot_timestamps": [
                         {"ts": "2025-01-02T03:04:05.250000", "reason": "Unexpected reboot", "x": [1]},
                         {"ts": "not a time"}, 7, {"ts": "2025-01-03T00:00:00"}]},
          "finding_counts": {"CRITICAL": 1, "HIGH": 0, "MODERATE": 2, "LOW": 0, "INFO": 0, "X": []},
          "findings": [{"severity": "CRITICAL", "title": "t1", "detail": "d1", "sources": [["f", 1]]},
                       {"title": null}, {"severity": "ODD", "detail": "only"}],
          "total_errors": 12345, "total_warnings": 1, "bcpu_health": {"BCPU1": {}},
          "log_period": {"earliest": "2025-01-01T00:00:00", "latest": "2025-01-09T00:00:00", "x": 1},
          "time_filter": null, "timeline_events": [{"label": "x"}],
          "analysis_timestamp": "2025-02-01T00:00:00", "report_path": "a/analysis.html"})",
      // A member met again takes the later value: findings first bad, then good, and back.
      R"({"sessions": {}, "finding_counts": {}, "findings": ["bad"], "findings": [{"title": "ok"}]})",
      R"({"sessions": {}, "finding_counts": {}, "findings": [{"title": "ok"}], "findings": [1]})",
      R"({"sessions": {}, "finding_counts": {}, "findings": [{"title": "ok"}], "findings": "x"})",
      R"({"sessions": {}, "finding_counts": {}, "findings": "x", "findings": [{"detail": "d"}]})",
      // Defects, reported in the full loader's order: the findings' come last.
      R"({"findings": [3], "sessions": {}})",
      R"({"findings": [{}, {"severity": 1}], "sessions": {}, "finding_counts": {}})",
      R"({"findings": [{"title": []}], "sessions": {}, "finding_counts": {}, "hostname": 1})",
      R"({"sessions": {"count": [1]}, "finding_counts": {}})",
      R"({"sessions": {}, "finding_counts": {"LOW": {"a": 1}}})",
      R"({"sessions": {}, "finding_counts": {}, "dir_name": {"a": 1}})",
      R"({"sessions": {}, "finding_counts": {}, "log_period": []})",
      R"([{"sessions": {}, "finding_counts": {}}])",
      // Broken JSON inside a member nothing reads is still broken JSON.
      R"({"sessions": {}, "finding_counts": {}, "unknown": [1, }])",
  };
  for (const char* text : texts) {
    testing::TempDir t;
    t.write("one/analysis.json", text);
    t.write("two/analysis.json", R"({"sessions": {}, "finding_counts": {}, "dir_name": "two"})");
    Loaded full_told, summary_told;
    const auto full = load_full(t.path(), full_told);
    const auto summary = load_summary(t.path(), summary_told);
    EXPECT_EQ(summary_told.out, full_told.out) << text;
    EXPECT_EQ(summary_told.err, full_told.err) << text;
    ASSERT_EQ(summary.size(), full.size()) << text;
    for (std::size_t i = 0; i < full.size(); ++i)
      EXPECT_EQ(summary[i], summary_record_of(full[i])) << text;
  }
}

// What the summary reads of a record: identity as non-empty texts, counts from 0, findings
// with their defaults, reboot items whose time reads, and the period only when both bounds do.
TEST(SummaryRecordOf, ReadsWhatTheSummaryShows) {
  const auto record = Json::parse(R"({
      "dir_name": "a", "hostname": "", "serial": "S", "model": 5, "device_name": null,
      "sessions": {"count": 4, "unexpected_restarts": -2,
                   "unexpected_reboot_timestamps": [{"ts": "2025-01-02T03:04:05"}, {"ts": "x"},
                                                    {"ts": "2025-01-03T00:00:00", "reason": "R"}]},
      "finding_counts": {"CRITICAL": 2, "HIGH": 1.5, "MODERATE": 18446744073709551615},
      "findings": [{"severity": "HIGH", "title": "t", "detail": "d"}, "x", {"severity": 3}],
      "total_errors": 7, "log_period": {"earliest": "2025-01-01T00:00:00", "latest": "bad"},
      "analysis_timestamp": 1, "report_path": ""})");
  const SummaryRecord s = summary_record_of(record);
  EXPECT_EQ(s.identity[0], std::nullopt);  // empty host name
  EXPECT_EQ(s.identity[1], "S");
  EXPECT_EQ(s.identity[2], std::nullopt);  // a model that is no text
  EXPECT_EQ(s.dir_name, "a");
  EXPECT_EQ(s.dir_key, "ta");
  EXPECT_EQ(s.analysis_timestamp, "");
  EXPECT_EQ(s.report_path, std::nullopt);
  EXPECT_EQ(s.critical, 2);
  EXPECT_EQ(s.high, 0);
  EXPECT_EQ(s.moderate, 0);
  EXPECT_EQ(s.sessions, 4);
  EXPECT_EQ(s.unexpected_restarts, 0);
  EXPECT_EQ(s.total_errors, 7);
  ASSERT_EQ(s.findings.size(), 2u);
  EXPECT_EQ(s.findings[0].title, "t");
  EXPECT_EQ(s.findings[0].detail, "d");
  EXPECT_EQ(s.findings[1].severity, "INFO");
  EXPECT_EQ(s.findings[1].title, "");
  ASSERT_EQ(s.reboots.size(), 2u);
  EXPECT_EQ(s.reboots[0].reason, "Unexpected reboot");
  EXPECT_EQ(s.reboots[1].reason, "R");
  EXPECT_EQ(s.reboots[1].ts, *parse_iso_datetime("2025-01-03T00:00:00"));
  EXPECT_EQ(s.window_start, std::nullopt);  // the latest bound does not read
  EXPECT_EQ(s.window_end, std::nullopt);

  EXPECT_EQ(summary_record_of(Json::parse(R"({"dir_name": null})")).dir_key, "jnull");
  EXPECT_EQ(summary_record_of(Json::parse("{}")).dir_key, std::nullopt);
  EXPECT_EQ(summary_record_of(Json::parse("[1]")).dir_key, std::nullopt);
}

}  // namespace
}  // namespace quorvane
