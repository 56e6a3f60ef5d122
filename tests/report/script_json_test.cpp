/*
 * Tests append_script_json_string, which appends text as the inside of a JSON string so that it
 * can sit within a script element. Each result is checked to be pure ASCII and to read back to the
 * input through a JSON parser.
 */
#include "report/script_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  append_script_json_string(out, text);
  return out;
}

TEST(ScriptJsonString, EscapesWhatCouldEndTheScriptOrTheString) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain a-z 0-9 ~", "plain a-z 0-9 ~"},
      {"</script><!--", "\\u003c/script\\u003e\\u003c!--"},
      {"a&b", "a\\u0026b"},
      {"say \"hi\" \\ there", "say \\\"hi\\\" \\\\ there"},
      {"\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
      {std::string_view("\x00\x01\x1f\x7f", 4), "\\u0000\\u0001\\u001f\x7f"},
      {"caf\u00e9 \u20ac", "caf\\u00e9 \\u20ac"},
      {"\U0001F600", "\\ud83d\\ude00"},
      {"\u2028\u2029", "\\u2028\\u2029"},  // line separators that older scripts rejected
      {"", ""},
  };
  for (const auto& [text, want] : cases) {
    const std::string got = escaped(text);
    EXPECT_EQ(got, want) << text;
    // Pure ASCII, and a JSON reader gives the text back.
    for (char c : got) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << got;
    // The parser round trip shows the escapes are valid JSON for the exact input.
    EXPECT_EQ(nlohmann::json::parse("\"" + got + "\"").get<std::string>(), text) << text;
  }
}

TEST(ScriptJsonString, AppendsToWhatIsThere) {
  std::string out = "{\"";
  // The output is appended after existing content, and no quotes are added around it.
  append_script_json_string(out, "<k>");
  EXPECT_EQ(out, "{\"\\u003ck\\u003e");
}

}  // namespace
}  // namespace quorvane
