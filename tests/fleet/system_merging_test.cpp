/*
 * Checks the merging of analysis records that describe one system. A table of cases, each a JSON
 * array in and the expected JSON array out, runs through _deduplicate_systems and is compared as
 * dumped text, so key order and record order both count. Each case also proves that the input
 * vector is left as it was. A second test calls merge_systems on SummaryRecords built from the
 * same kind of JSON. It checks that each group's result points back into the input, with its
 * index, member count and identity fields gathered from the other members.
 */
#include "fleet/system_merging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

using Json = nlohmann::ordered_json;

// Each element of the array becomes one record, whether it is an object or not, so cases can feed
// strings and other values through the merge.
std::vector<AnalysisRecord> records(const char* json_array) {
  std::vector<AnalysisRecord> out;
  for (const auto& r : Json::parse(json_array)) out.push_back(r);
  return out;
}

// One dump per line. Because the JSON type keeps insertion order, a field appended by the merge
// must come after the winner's own fields for the two sides to compare equal.
std::string dumped(const std::vector<AnalysisRecord>& list) {
  std::string out;
  for (const auto& r : list) out += r.dump() + "\n";
  return out;
}

// name labels each failure message; input and expected are JSON arrays of records, parsed by
// records().
struct MergeCase {
  const char* name;
  const char* input;
  const char* expected;
};

// In the third case, b has seven fields against a's six, so b wins although its time is a day
// earlier.
const MergeCase kCases[] = {
    {"same serial, different folders: one system, the more complete wins",
     R"([{"dir_name":"a","serial":"S1","findings":[1]},
         {"dir_name":"b","serial":"S1","hostname":"h","findings":[2]}])",
     R"([{"dir_name":"b","serial":"S1","hostname":"h","findings":[2]}])"},
    {"device name without serial takes the serial of its device, and is filled with it",
     R"([{"dir_name":"a","device_name":"Studio","model":"M","mcpu_version":"1","hostname":"h"},
         {"dir_name":"b","device_name":"Studio","serial":"S9"}])",
     R"([{"dir_name":"a","device_name":"Studio","model":"M","mcpu_version":"1","hostname":"h",
          "serial":"S9"}])"},
    {"more fields win over a later time",
     R"([{"dir_name":"a","serial":"S","hostname":"h","model":"m","mcpu_version":"1","analysis_timestamp":"2025-01-02T00:00:00"},
         {"dir_name":"b","serial":"S","hostname":"h","model":"m","mcpu_version":"1","device_name":"d","analysis_timestamp":"2025-01-01T00:00:00"}])",
     R"([{"dir_name":"b","serial":"S","hostname":"h","model":"m","mcpu_version":"1","device_name":"d","analysis_timestamp":"2025-01-01T00:00:00"}])"},
    {"equal fields: the later time wins; missing or null time counts as empty text",
     R"([{"dir_name":"a","serial":"S","analysis_timestamp":null},
         {"dir_name":"b","serial":"S","analysis_timestamp":"2025-01-01T00:00:00"},
         {"dir_name":"c","serial":"S"}])",
     R"([{"dir_name":"b","serial":"S","analysis_timestamp":"2025-01-01T00:00:00"}])"},
    {"equal fields and times: the earlier input wins",
     R"([{"dir_name":"a","serial":"S","analysis_timestamp":"2025-01-01T00:00:00"},
         {"dir_name":"b","serial":"S","analysis_timestamp":"2025-01-01T00:00:00"}])",
     R"([{"dir_name":"a","serial":"S","analysis_timestamp":"2025-01-01T00:00:00"}])"},
    {"absent fields filled in place (null, empty) or appended, from the most complete member "
     "that has them; everything else stays the winner's",
     R"([{"dir_name":"old","serial":"S","hostname":"old-host","sessions":{"count":1}},
         {"dir_name":"new","serial":"S","hostname":null,"model":"","mcpu_version":"2","device_name":"d",
          "sessions":{"count":7},"findings":["x"],"report_path":"new/analysis.html"},
         {"dir_name":"mid","serial":"S","hostname":"mid-host","model":"DGX 64"}])",
     R"([{"dir_name":"new","serial":"S","hostname":"mid-host","model":"DGX 64","mcpu_version":"2",
          "device_name":"d","sessions":{"count":7},"findings":["x"],"report_path":"new/analysis.html"}])"},
    {"without serial, device or host name only equal folder names merge; no folder name never",
     R"([{"dir_name":"x","n":1},{"dir_name":"y","n":2},{"dir_name":"x","n":3},{"n":4},{"n":5},
         {"dir_name":"","n":6},{"dir_name":"","n":7}])",
     R"([{"dir_name":"x","n":1},{"dir_name":"y","n":2},{"n":4},{"n":5},{"dir_name":"","n":6}])"},
    {"host name alone groups; keys of all kinds share one space; groups in first-member order",
     R"([{"dir_name":"a","hostname":"X"},{"dir_name":"b","serial":"Y"},
         {"dir_name":"c","serial":"X","model":"m"},{"dir_name":"d","device_name":"Y"}])",
     R"([{"dir_name":"c","serial":"X","model":"m","hostname":"X"},
         {"dir_name":"b","serial":"Y","device_name":"Y"}])"},
    {"the last record naming a device decides its serial",
     R"([{"dir_name":"a","device_name":"D","serial":"S1"},{"dir_name":"b","device_name":"D","serial":"S2"},
         {"dir_name":"c","device_name":"D","hostname":"h"}])",
     R"([{"dir_name":"a","device_name":"D","serial":"S1"},
         {"dir_name":"b","device_name":"D","serial":"S2","hostname":"h"}])"},
    {"non-text identity values count as absent",
     R"([{"dir_name":"a","serial":5,"hostname":["h"]},{"dir_name":"a","serial":""}])",
     R"([{"dir_name":"a","serial":5,"hostname":["h"]}])"},
    {"different keys come back unchanged in input order",
     R"([{"dir_name":"z","serial":"3"},{"dir_name":"y","hostname":"2"},{"dir_name":"x","device_name":"1"},
         "not an object",{"dir_name":7},{"dir_name":7}])",
     R"([{"dir_name":"z","serial":"3"},{"dir_name":"y","hostname":"2"},{"dir_name":"x","device_name":"1"},
         "not an object",{"dir_name":7}])"},
};

TEST(DeduplicateSystems, Cases) {
  for (const MergeCase& c : kCases) {
    const auto input = records(c.input);
    // A copy taken before the call, so the second check fails if the merge changed its argument.
    const auto before = input;
    // The expected side goes through the same parse and dump, so both sides are written alike.
    EXPECT_EQ(dumped(_deduplicate_systems(input)), dumped(records(c.expected))) << c.name;
    EXPECT_EQ(input, before) << c.name << ": input changed";
  }
}

TEST(DeduplicateSystems, EmptyInput) {
  EXPECT_TRUE(_deduplicate_systems({}).empty());
}

// The first two records share serial S, tie on field count and have no time, so the earlier one,
// a, represents the group of two; c stands alone.
TEST(MergeSystems, LoneRecordsAreNotCopiedAndCarryTheirOwnFields) {
  std::vector<SummaryRecord> input;
  for (
      const auto& r : records(
          R"([{"dir_name":"a","serial":"S","hostname":"h"},{"dir_name":"b","serial":"S","model":"m"},
               {"dir_name":"c","hostname":"solo"}])"))
    input.push_back(summary_record_of(r));
  // merged holds pointers into input, so input must stay alive and unchanged while merged is read.
  const auto merged = merge_systems(input);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].record, &input[0]);
  EXPECT_EQ(merged[0].index, 0u);
  EXPECT_EQ(merged[0].members, 2u);
  ASSERT_NE(merged[0].identity[2], nullptr);
  EXPECT_EQ(*merged[0].identity[2], "m");  // model, from the other member
  EXPECT_EQ(merged[0].identity[4], nullptr);
  EXPECT_EQ(merged[1].record, &input[2]);
  EXPECT_EQ(merged[1].index, 2u);
  // A lone record still gets its identity slots filled, here with its host name in slot 0.
  ASSERT_NE(merged[1].identity[0], nullptr);
  EXPECT_EQ(*merged[1].identity[0], "solo");
}

}  // namespace
}  // namespace quorvane
