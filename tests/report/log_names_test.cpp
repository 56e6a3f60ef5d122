#include "report/log_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "report/embedded_logs.h"
#include "report/source_link.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

std::string r(const std::string& before, const std::string& after) {
  return before + kFffd + after;
}

TEST(LogNames, EachListedFileGetsANameOfItsOwn) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"a.log", "caf\xC3\xA9.log"}, {"a.log", "caf\xC3\xA9.log"}},
      {{"a\xFF.log", "a\xFE.log", "a\xC3.log"},
       {r("a", ".log"), r("a", " (2).log"), r("a", " (3).log")}},
      // A valid name keeps its text even when it comes later; numbers taken by one are skipped.
      {{"a\xFF.log", r("a", ".log"), r("a", " (2).log"), "a\xFE.log"},
       {r("a", " (3).log"), r("a", ".log"), r("a", " (2).log"), r("a", " (4).log")}},
      // No extension, or only a leading point: the number goes at the end.
      {{"\xFF", "\xFE", ".\xFF", ".\xFE"}, {kFffd, r("", " (2)"), r(".", ""), r(".", " (2)")}},
      // Each undecodable byte here is a replacement of its own: different texts, no number.
      {{"a\xFF\xFE.log",
        "a\xFF"
        "b\xFE.log"},
       {r("a", kFffd) + ".log", r("a", "b") + kFffd + ".log"}},
  };
  for (const Case& c : cases) {
    const LogNames names(c.files);
    std::vector<std::string> got;
    for (const auto& f : c.files) got.push_back(names.of(f));
    EXPECT_EQ(got, c.names) << c.files.front();
  }
  // A file the page does not list is only decoded.
  EXPECT_EQ(LogNames({"a\xFF.log"}).of("b\xFF.log"), r("b", ".log"));
}

// The embedded map and the links of a page agree on the names: two files whose names differ
// only in undecodable bytes keep two entries, and each link names its own.
TEST(LogNames, EmbeddedMapAndLinksAgree) {
  testing::TempDir t;
  const std::vector<std::string> files = {"a\xFF.log", "a\xFE.log"};
  t.write(files[0], "one\n");
  t.write(files[1], "two\n");
  const EmbeddedLogs logs = embed_listed_files(list_log_files(t.path(), files));
  std::vector<ContentPiece> pieces;
  logs.json_pieces(pieces);
  std::string json;
  for (const ContentPiece& piece : pieces) json += piece.text;
  EXPECT_NE(json.find("\"a\\ufffd.log\": \"H4sI"), std::string::npos) << json;
  EXPECT_NE(json.find("\"a\\ufffd (2).log\": \"H4sI"), std::string::npos) << json;

  const LogNames names(files);
  const PageLogNames scope(names);
  EXPECT_EQ(
      source_link({files[1], 3}, "x").str(),
      "<a class=\"source-link\" onclick=\"openLogViewer('" + r("a", " (2).log") + "', 3)\">x</a>");
  EXPECT_EQ(heading_source_link(files[0], 1).str(),
            " <a class=\"source-link\" onclick=\"openLogViewer('" + r("a", ".log") + "', 1)\">(" +
                r("a", ".log") + ")</a>");
}

TEST(LogNames, LinksOutsideAPageAreOnlyDecoded) {
  {
    const LogNames names({"a\xFF.log", "a\xFE.log"});
    const PageLogNames scope(names);
    EXPECT_EQ(page_log_name("a\xFE.log"), r("a", " (2).log"));
  }
  EXPECT_EQ(page_log_name("a\xFE.log"), r("a", ".log"));
}

}  // namespace
}  // namespace quorvane
