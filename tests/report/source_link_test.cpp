/*
 * Tests the markup for links that open the log viewer, the escaping of file names placed in their
 * script calls, HtmlWriter's text and attribute escaping, and the base64 encoder with its length
 * function.
 */
#include "report/source_link.h"

#include <gtest/gtest.h>

#include "report/base64.h"
#include "report/html_writer.h"

namespace quorvane {
namespace {

TEST(SourceLink, Markup) {
  EXPECT_EQ(source_link({"messages.log", 120}, "messages.log (line 120)").str(),
            "<a class=\"source-link\" onclick=\"openLogViewer('messages.log', 120)\">"
            "messages.log (line 120)</a>");
  EXPECT_EQ(source_link({"a.log", 7}, "a.log:7", "timeline-source").str(),
            "<a class=\"source-link timeline-source\" onclick=\"openLogViewer('a.log', 7)\">"
            "a.log:7</a>");
}

TEST(SourceLink, FileNameIsScriptEscapedThenHtmlEscaped) {
  // The browser undoes the HTML escaping in the attribute and then reads
  // openLogViewer('it\'s & <b>\\x.log', 3): the name comes back exactly.
  EXPECT_EQ(
      source_link({"it's & <b>\\x.log", 3}, "<img src=x onerror=alert(1)>").str(),
      "<a class=\"source-link\" onclick=\"openLogViewer('it\\&#x27;s &amp; &lt;b&gt;\\\\x.log',"
      " 3)\">&lt;img src=x onerror=alert(1)&gt;</a>");
}

TEST(SourceLink, HeadingLinkAddsBlankAndParenthesisedName) {
  EXPECT_EQ(heading_source_link("DGX_SHELL_output.log", 42).str(),
            " <a class=\"source-link\" onclick=\"openLogViewer('DGX_SHELL_output.log', 42)\">"
            "(DGX_SHELL_output.log)</a>");
  EXPECT_EQ(heading_source_link("MASTER_output.log", std::nullopt).str(),
            " <a class=\"source-link\" onclick=\"openLogViewer('MASTER_output.log', 1)\">"
            "(MASTER_output.log)</a>");
}

TEST(ScriptStringEscape, Cases) {
  // Quotes, backslashes, line breaks and U+2028/U+2029 are escaped. Invalid or truncated UTF-8
  // becomes U+FFFD, and other valid non-ASCII is kept as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"plain.log", "plain.log"},
      {"a'b", "a\\'b"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\\\'"},
      {"line\nend\r", "line\\nend\\r"},
      {"x\u2028y\u2029z", "x\\u2028y\\u2029z"},
      {"caf\u00e9 \u2027", "caf\u00e9 \u2027"},  // other non-ASCII stays as it is
      {"bad\xff.log", "bad\uFFFD.log"},
      {"cut\xE2\x80", "cut\uFFFD"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(script_string_escape(in), want) << in;
}

TEST(HtmlWriter, TextIsEscapedAndDecoded) {
  HtmlWriter w;
  // An attribute value escapes ", ' and &. Text escapes <, > and &, and the lone lead byte C3 at
  // its end becomes U+FFFD. Markup is written unchanged.
  w.markup("<p title=\"x\"").attribute("data-v", "\"'&").markup(">").text("<a&b> \xC3\xA9 \xC3");
  w.number(-12);
  EXPECT_EQ(std::move(w).str(),
            "<p title=\"x\" data-v=\"&quot;&#x27;&amp;\">&lt;a&amp;b&gt; \u00e9 \uFFFD-12");
}

TEST(Base64, KnownVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [in, want] : cases) {
    // The output starts with "=" so the check shows that append_base64 adds to existing content.
    std::string out = "=";
    append_base64(out, in);
    EXPECT_EQ(out, "=" + want);
    // The length is 4 per started group of 3 bytes: 4 input bytes take 2 groups, giving 8.
    EXPECT_EQ(base64_length(in.size()), want.size());
  }
  // Pieces whose lengths are multiples of 3 encode to the encoding of the whole.
  std::string pieces;
  // Only the last piece may leave a partial group: "foo", "bar" and "b" encode as "foobarb" would.
  append_base64(pieces, "foo");
  append_base64(pieces, "bar");
  append_base64(pieces, "b");
  EXPECT_EQ(pieces, "Zm9vYmFyYg==");
}

}  // namespace
}  // namespace quorvane
