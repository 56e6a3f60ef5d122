// Tests parse_line, which splits a log line into timestamp, level, module and message. A table of
// hand-written cases fixes the grammar. A reference matcher then runs the library's LINE_RE
// through PCRE2 over more than 300,000 mutated lines, and parse_line must accept exactly the same
// lines with the same four fields. The 8-bit code-unit width must be defined before pcre2.h is
// included, so that the plain pcre2_* names select the byte API.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "intake/log_line.h"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.h"

namespace quorvane {
namespace {

// When ok is false, the level, module and message are not checked.
struct Expected {
  const char* line;
  bool ok;
  const char* level = "";
  const char* module = "";
  const char* message = "";
};

// The module is the first word up to its last colon ("Mod:x:y" gives "Mod:x") and must not be
// empty, and a space may come before that colon. The level must be exactly INFO, WARN or ERROR.
// The time needs three fraction digits, a "T" separator, a real calendar date and whitespace after
// it. Surrounding whitespace and line ends are trimmed, while a leading byte-order mark makes the
// line fail.
TEST(ParseLine, GrammarCases) {
  const Expected cases[] = {
      {"2026-01-15T08:00:00.123 INFO Mod: hello world", true, "INFO", "Mod", "hello world"},
      {"  \t2026-01-15T08:00:00.123\tWARN\tMod:\tx  \r\n", true, "WARN", "Mod", "x"},
      {"2026-01-15T08:00:00.123 ERROR Mod : text", true, "ERROR", "Mod", "text"},
      {"2026-01-15T08:00:00.123 INFO Mod:x:y more", true, "INFO", "Mod:x", "y more"},
      {"2026-01-15T08:00:00.123 INFO ::msg", true, "INFO", ":", "msg"},
      {"2026-01-15T08:00:00.123 INFO Mod:", true, "INFO", "Mod", ""},
      {"2026-01-15T08:00:00.123 INFO Mod:   ", true, "INFO", "Mod", ""},
      {"2026-01-15T08:00:00.123 INFO Mod::: a", true, "INFO", "Mod::", "a"},
      {"2026-01-15T08:00:00.123 INFO caf\xC3\xA9: \xC3\xA9t\xC3\xA9", true, "INFO", "caf\xC3\xA9",
       "\xC3\xA9t\xC3\xA9"},
      {"2026-01-15T08:00:00.123 ERROR Mod msg: more", false},
      {"2026-01-15T08:00:00.123 WARNING Mod: x", false},
      {"2026-01-15T08:00:00.123 info Mod: x", false},
      {"2026-01-15T08:00:00.1234 INFO Mod: x", false},
      {"2026-01-15T08:00:00.123INFO Mod: x", false},
      {"2026-01-15T08:00:00.123 INFO :x", false},
      {"2026-01-15T08:00:00.123 INFO Mod", false},
      {"2026-01-15T08:00:00.123 INFO ", false},
      {"2023-02-29T08:00:00.123 INFO Mod: x", false},
      {"2024-02-29T08:00:00.123 INFO Mod: x", true, "INFO", "Mod", "x"},
      {"2026-01-15T24:00:00.123 INFO Mod: x", false},
      {"2026-01-15T08:00:60.123 INFO Mod: x", false},
      {"2026-13-15T08:00:00.123 INFO Mod: x", false},
      {"0000-01-15T08:00:00.123 INFO Mod: x", false},
      {"\xEF\xBB\xBF"
       "2026-01-15T08:00:00.123 INFO Mod: x",
       false},
      {"2026-01-15 08:00:00.123 INFO Mod: x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_line(c.line);
    // ASSERT stops the test at an acceptance mismatch, so the field checks below never read an
    // empty optional.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->level, c.level) << c.line;
    EXPECT_EQ(parsed->module, c.module) << c.line;
    EXPECT_EQ(parsed->message, c.message) << c.line;
  }
  // Milliseconds are kept at microsecond precision: ".678" prints as ".678000".
  EXPECT_EQ(iso_form(parse_line("2026-01-15T08:00:00.678 INFO M: x")->timestamp),
            "2026-01-15T08:00:00.678000");
}

// The line pattern run by PCRE2 on the trimmed line, with the time read as the grammar says.
class ReferenceMatcher {
 public:
  // If compilation fails, code_ stays null and compiled() reports it. The error code and offset
  // are not used.
  ReferenceMatcher() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(LINE_RE.data()), LINE_RE.size(), 0, &error,
                          &offset, nullptr);
    // One match block, sized from the pattern's captures, is reused by every call to match.
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~ReferenceMatcher() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  bool compiled() const { return code_ != nullptr; }

  // The line is trimmed first, as parse_line does. The result is the four groups (time, level,
  // module, message), or nullopt when the pattern fails or the time is not a real date.
  std::optional<std::vector<std::string>> match(std::string_view line) const {
    const std::string_view t = trim(line);
    const int rc =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(t.data()), t.size(), 0, 0, data_, nullptr);
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    std::vector<std::string> groups;
    // Group g spans ov[2g] to ov[2g+1], and group 0, the whole match, is skipped. For example, a
    // time captured at offsets 0..23 gives substr(0, 23).
    for (int g = 1; g <= 4; ++g)
      groups.emplace_back(t.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    // The pattern checks only the time's shape, so dates such as 2023-02-29 are rejected here, as
    // parse_line rejects them.
    if (!parse_timestamp(groups[0])) return std::nullopt;
    return groups;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

// The output is the 12 seeds, each seed again with "\n" and with "\r\n", and 300,000 copies with
// one to three random edits each: 300,036 lines in all.
std::vector<std::string> generated_lines() {
  const std::vector<std::string> seeds = {
      "2026-01-15T08:00:00.123 INFO Mod: hello world",
      "2026-01-15T08:00:00.123 WARN Mod : text",
      "2026-01-15T08:00:00.123 ERROR Mod:x:y more",
      "2026-01-15T08:00:00.123 INFO ::msg",
      "2026-01-15T08:00:00.123 INFO Mod:",
      "2026-01-15T08:00:00.123 ERROR Mod msg: more",
      "2070-01-01T00:00:05.000\tINFO\tBcpuI2c: BCPU3: I2C error on bus 2",
      "2024-02-29T23:59:59.999  WARN  a:b:c:d: e: f",
      "  2026-01-15T08:00:00.123 INFO Mod: x  ",
      "2026-01-15T08:00:00.123 INFO M\xC3\xA9: \xFF\xFE bad bytes",
      // Module words longer than eight bytes, with control bytes and bytes around 0x20 in them.
      "2026-01-15T08:00:00.123 INFO BcpuManager!\x01x:\x1f~ long word",
      "2026-01-15T08:00:00.123 WARN a:b:c:d:e:f:g:h:i:j : k",
  };
  // Characters that matter to the grammar, and some that must not.
  const std::vector<std::string> alphabet = {
      " ",        "\t", ":",  ":",  "0",    "9",        "T",    "-",
      ".",        "I",  "N",  "F",  "O",    "W",        "A",    "R",
      "E",        "x",  "\v", "\f", "\r",   "\xC3\xA9", "\xFF", "\xEF\xBB\xBF",
      "\xC2\xA0", "1",  "5",  "2",  "\x01", "\x1f",     "!",    "\x7f",
      "\x80"};
  // The fixed seed gives the same lines on every run, so a failing line can be reproduced.
  std::mt19937 rng(12345);
  std::vector<std::string> out = seeds;
  for (const auto& s : seeds) {
    out.push_back(s + "\n");
    out.push_back(s + "\r\n");
  }
  for (int i = 0; i < 300000; ++i) {
    std::string s = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // pos may equal size, so an insertion can append at the end, while erase and replace need a
      // byte at pos.
      const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
      // ":" appears twice in the alphabet, so it is drawn twice as often as the other pieces.
      const std::string& piece = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          s.insert(pos, piece);
          break;
        case 1:
          if (pos < s.size()) s.erase(pos, 1 + rng() % 2);
          break;
        default:
          if (pos < s.size()) s.replace(pos, 1, piece);
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

TEST(ParseLine, AgreesWithThePatternOnEveryField) {
  ReferenceMatcher reference;
  ASSERT_TRUE(reference.compiled());
  std::size_t accepted = 0;
  for (const auto& line : generated_lines()) {
    const auto ours = parse_line(line);
    const auto theirs = reference.match(line);
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << "line: [" << line << "]";
    if (!ours) continue;
    ++accepted;
    const auto& g = *theirs;
    // The reference's time group is parsed the same way, so the two sides are compared as values
    // rather than as text.
    ASSERT_EQ(ours->timestamp, *parse_timestamp(g[0])) << line;
    ASSERT_EQ(ours->level, g[1]) << line;
    ASSERT_EQ(ours->module, g[2]) << line;
    ASSERT_EQ(ours->message, g[3]) << line;
  }
  // The mutations must leave a fair share of lines valid, or the comparison proves little.
  EXPECT_GT(accepted, 30000u);
}

}  // namespace
}  // namespace quorvane
