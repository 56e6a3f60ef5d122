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

// The JSON library takes a NUL byte outside strings for the end of the text; here it is text
// after the value, and the text is not JSON. An escaped NUL inside a string is a character.
TEST(ParseOrderedJson, NulByteAfterTheValueIsNotJson) {
  using namespace std::string_literals;
  testing::TempDir t;
  for (const std::string& text : {"{}\0x"s, "[1]\0"s, "1 \0 2"s, "\"a\" \n\0"s}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_ordered_json(text))) << text;
    InputFile file(t.write("trailing-nul.json", text));
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_ordered_json_file(file))) << text;
  }
  const std::string escaped = R"(["a\u0000b"])";
  const auto parsed = parse_ordered_json(escaped);
  ASSERT_TRUE(std::holds_alternative<Json>(parsed));
  EXPECT_EQ(std::get<Json>(parsed)[0].get<std::string>(), std::string("a\0b", 3));
}

// Collects what reaches the sink, one line per array begun.
class CollectingSink : public JsonItemSink {
 public:
  std::vector<std::string> arrays;
  void begin_array() override { arrays.emplace_back(); }
  void item(Json&& value) override { arrays.back() += value.dump() + ";"; }
};

// A shape keeps what it names, each value keeping its kind; what it leaves out is still
// checked as JSON; a sink array stays empty and its elements reach the sink, shaped.
TEST(ParseOrderedJson, ShapeKeepsWhatItNamesAndSinksItems) {
  const JsonShape leaf{};
  const JsonShape point{{{"x", &leaf}}};
  const JsonShape points{{}, &point};
  const JsonShape sunk{{}, &point, /*to_sink=*/true};
  const JsonShape root{{{"whole", nullptr}, {"leaf", &leaf}, {"points", &points}, {"sunk", &sunk}}};
  const std::string text = R"({"drop": {"deep": [1, {"x": 2}]}, "whole": {"a": [1, {"b": 2}]},
      "leaf": {"a": 1}, "points": [{"x": 1, "y": 2}, 3, [4], {"y": 5}],
      "sunk": [{"x": 1, "z": [9]}, "s"], "leaf": [1, 2], "sunk": [{"x": 7}], "tail": 0})";
  CollectingSink sink;
  const auto parsed = parse_ordered_json(text, &root, &sink);
  ASSERT_TRUE(std::holds_alternative<Json>(parsed));
  EXPECT_EQ(std::get<Json>(parsed).dump(),
            R"({"whole":{"a":[1,{"b":2}]},"leaf":[],"points":[{"x":1},3,[],{}],"sunk":[]})");
  EXPECT_EQ(sink.arrays, (std::vector<std::string>{R"({"x":1};"s";)", R"({"x":7};)"}));

  // What is left out must still be JSON.
  CollectingSink unused;
  EXPECT_TRUE(std::holds_alternative<std::string>(
      parse_ordered_json(R"({"drop": [1, }, "leaf": 1})", &root, &unused)));
  // A root that is not an object keeps its kind and nothing of what the shape does not name.
  const auto array = parse_ordered_json("[1, 2]", &root, &unused);
  ASSERT_TRUE(std::holds_alternative<Json>(array));
  EXPECT_EQ(std::get<Json>(array).dump(), "[]");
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
