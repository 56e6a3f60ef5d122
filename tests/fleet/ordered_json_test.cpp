#include "fleet/ordered_json.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

using Json = nlohmann::ordered_json;

// The library's own parser is the reference: same values, same member order, same errors.
TEST(ParseOrderedJson, AgreesWithTheLibraryParser) {
  std::string many = "{";
  for (int i = 0; i < 40; ++i)
    many += "\"k" + std::to_string(39 - i) + "\": " + std::to_string(i) + ", ";
  many += "\"k3\": \"again\", \"k30\": [1, {\"z\": 1, \"a\": 2, \"z\": 3}]}";
  const std::string cases[] = {
      R"({"b": 1, "a": 2})",
      R"({"a": 1, "b": 2, "a": 3})",  // a repeated key keeps its place, takes the later value
      R"([1, -2, 3.5, 18446744073709551615, true, false, null, "x\u00e9"])",
      R"({"o": {"p": {"q": []}}, "e": {}, "s": ""})",
      // Blanks, escaped quotes and backslashes inside strings stay as they are.
      "{\"a  b\": \"x \\\"  \\\\ \\\" y\", \"c\":\n\n  [ 1 ,\t2 ]}",
      R"("just text")",
      "  42  ",
      many,
  };
  testing::TempDir t;
  for (const std::string& text : cases) {
    const Json want = Json::parse(text);
    const auto parsed = parse_ordered_json(text);
    ASSERT_TRUE(std::holds_alternative<Json>(parsed)) << text;
    EXPECT_EQ(std::get<Json>(parsed).dump(), want.dump()) << text;
    // From a file, white space runs and all.
    const auto path = t.write("record.json", "\r\n \t" + text + "  \n\n");
    InputFile file(path);
    const auto from_file = parse_ordered_json_file(file);
    ASSERT_TRUE(std::holds_alternative<Json>(from_file)) << text;
    EXPECT_EQ(std::get<Json>(from_file).dump(), want.dump()) << text;
  }
}

TEST(ParseOrderedJson, ErrorsCarryTheParserMessage) {
  for (const std::string text : {"{ not json", "", "[1,]", "{\"a\" 1}", "\"\xFF\"", "[1] x"}) {
    const auto parsed = parse_ordered_json(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
    std::string want;
    try {
      const Json unused = Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      want = e.what();
    }
    EXPECT_EQ(std::get<std::string>(parsed), want) << text;
  }
}

TEST(AppendNewMember, KeepsInsertionOrderAndLookups) {
  Json o = Json::object();
  for (int i = 30; i > 0; --i) append_new_member(o, "m" + std::to_string(i), i);
  ASSERT_EQ(o.size(), 30u);
  EXPECT_EQ(o.begin().key(), "m30");
  EXPECT_EQ(o["m7"], 7);
  EXPECT_EQ(Json::parse(o.dump()), o);
}

}  // namespace
}  // namespace quorvane
