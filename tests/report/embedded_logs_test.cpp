#include "report/embedded_logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "analysis/pipeline.h"
#include "core/log_text.h"
#include "core/platform.h"
#include "core/task_pool.h"
#include "report/base64.h"
#include "support/gzip_text.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Compares long texts without printing them whole.
::testing::AssertionResult same_text(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "lengths " << got.size() << " and " << want.size()
                                       << ", first difference at byte " << i;
}

// The text the log reader sees.
std::string reader_text(const fs::path& file) {
  std::string out;
  LogTextReader reader(file, [&](std::shared_ptr<const TextBlock> b) { out += b->text(); });
  std::string_view line;
  while (reader.next(line)) {
  }
  return out;
}

std::string decoded(const EmbeddedLog& log) {
  return gunzip(unbase64(log.joined()));
}

// The content that pieces stand for, read as the page writer reads it.
std::string content_of(const std::vector<ContentPiece>& pieces) {
  std::string out;
  for (const ContentPiece& p : pieces) {
    if (!p.spill) {
      out += p.text;
      continue;
    }
    out += p.spill->read(p.offset, p.length);
  }
  return out;
}

std::string json_of(const EmbeddedLogs& logs) {
  std::vector<ContentPiece> pieces;
  logs.json_pieces(pieces);
  return content_of(pieces);
}

// The named files of a folder embedded as a run embeds them (embed_listed_files).
EmbeddedLogs embed(const fs::path& dir, const std::vector<std::string>& names,
                   std::vector<std::string>* progress = nullptr) {
  const LogListing listing = list_log_files(dir, names);
  if (!progress) return embed_listed_files(listing);
  return embed_listed_files(listing, [&](std::string_view s) { progress->emplace_back(s); });
}

// A file of several read blocks, with CR LF pairs and undecodable bytes, decodes back to the
// text the reader sees; so do an empty file and one whose last line end is a lone CR. A file
// that cannot be read (missing, a folder, a named pipe, which is refused without waiting for
// a writer) gets an empty entry.
TEST(LogEmbedder, EntriesDecodeToTheReadersText) {
  testing::TempDir t;
  std::string bytes;
  std::uint64_t x = 88172645463325252ULL;
  for (int n = 0; bytes.size() < (9u << 20); ++n) {
    bytes += "2026-01-15T08:00:00.000 INFO Mod: line " + std::to_string(n) + " ";
    for (int i = 0; i < 40; ++i) {  // barely compressible
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      bytes.push_back(static_cast<char>('!' + x % 90));
    }
    bytes += n % 3 == 0 ? "\r\n" : n % 7 == 1 ? "\xFF\r" : "\n";
  }
  const fs::path file = t.write("crlf.log", bytes);
  t.write("empty.log", "");
  t.write("end.log", "a\r\nb\r");
  t.mkdir("folder.log");
  std::vector<std::string> names = {"crlf.log", "empty.log", "end.log", "missing.log",
                                    "folder.log"};
  if (testing::kPosix && testing::make_fifo(t.path() / "pipe.log")) names.push_back("pipe.log");
  const EmbeddedLogs logs = embed(t.path(), names);
  ASSERT_EQ(logs.size(), names.size());
  EXPECT_GT(logs.at(0).pieces.size(), 2u);
  EXPECT_TRUE(same_text(decoded(logs.at(0)), reader_text(file)));
  EXPECT_EQ(decoded(logs.at(1)), "");
  EXPECT_EQ(decoded(logs.at(2)), "a\nb\n");
  for (std::size_t i = 3; i < names.size(); ++i) EXPECT_TRUE(logs.at(i).pieces.empty()) << names[i];
}

// "Compressing log file" for each listed file with the size the listing took, and the map as
// the page's script carries it: names escaped for a script element, an empty text for a file
// that could not be read.
TEST(LogEmbedder, ProgressAndJsonForm) {
  testing::TempDir t;
  t.write("a.log", "x\r\n");
  t.write("2070-01-01.log", std::string(3 * 1048576 / 2, 'z'));
  t.mkdir("folder.log");
  // A name with the characters the page's script escapes; Windows names cannot hold <, >, "
  // or \ (which separates there), so on Windows the name keeps & alone of them.
  const std::string odd = testing::kPosix ? "caf\u00e9 <\"&\\>.log" : "caf\u00e9 &.log";
  const std::string odd_json =
      testing::kPosix ? "caf\\u00e9 \\u003c\\\"\\u0026\\\\\\u003e.log" : "caf\\u00e9 \\u0026.log";
  const std::vector<std::string> names = {"a.log",          "2070-01-01.log", odd,
                                          "\U0001F600.log", "folder.log",     "gone.log"};
  t.write(platform::path_from_utf8(names[2]), "");
  t.write(platform::path_from_utf8(names[3]), "smile");
  std::vector<std::string> progress;
  const EmbeddedLogs logs = embed(t.path(), names, &progress);
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "    Compressing log file 1/6: a.log (0.0 MB)...",
                          "    Compressing log file 2/6: 2070-01-01.log (1.5 MB)...",
                          "    Compressing log file 3/6: " + odd + " (0.0 MB)...",
                          "    Compressing log file 4/6: \U0001F600.log (0.0 MB)...",
                          "    Compressing log file 5/6: folder.log (0.0 MB)...",
                          "    Compressing log file 6/6: gone.log (0.0 MB)...",
                      }));
  const auto b64 = [&](std::size_t i) { return logs.at(i).joined(); };
  const std::string want = "{\"a.log\": \"" + b64(0) + "\", \"2070-01-01.log\": \"" + b64(1) +
                           "\", \"" + odd_json + "\": \"" + b64(2) +
                           "\", \"\\ud83d\\ude00.log\": \"" + b64(3) +
                           "\", \"folder.log\": \"\", \"gone.log\": \"\"}";
  EXPECT_EQ(logs.json_size(), want.size());
  EXPECT_EQ(json_of(logs), want);
  EXPECT_EQ(decoded(logs.at(0)), "x\n");
  EXPECT_EQ(decoded(logs.at(1)), std::string(3 * 1048576 / 2, 'z'));
  EXPECT_EQ(decoded(logs.at(3)), "smile");

  // Nothing listed: an empty map and nothing told.
  progress.clear();
  const EmbeddedLogs none = embed(t.path(), {}, &progress);
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(json_of(none), "{}");
  EXPECT_EQ(none.json_size(), 2u);
}

// Fed the blocks of the pipeline's reader while it reads, on one thread or on several, with
// its pieces in memory, in a spill file or partly in each, the embedder gives the same map; a
// file that failed part way, or was never begun, gets an empty entry. A spill file leaves
// nothing behind in its folder.
TEST(LogEmbedder, SameMapOnAnyNumberOfThreads) {
  testing::TempDir t;
  std::string big;
  for (int i = 0; big.size() < (9u << 20); ++i)
    big += "2024-05-01T08:00:00.000 INFO Mod: line " + std::to_string(i * 7919 % 100'003) + "\r\n";
  t.write("big.log", big);
  t.write("small.log", "one\ntwo");
  t.write("empty.log", "");
  t.write("failed.log", "x\n");
  const std::vector<std::string> names = {"big.log", "small.log", "empty.log", "failed.log",
                                          "never.log"};
  const LogListing listing = list_log_files(t.path(), names);
  testing::TempDir spill_dir;
  struct Case {
    std::size_t threads;
    LogEmbedder::Spill spill;
  };
  const Case cases[] = {
      {0, {}},  // the reference: everything on the calling thread, in memory
      {1, {}},
      {2, {}},
      {4, {}},
      {1, {spill_dir.path(), 0}},
      {2, {spill_dir.path(), 0}},
      {2, {spill_dir.path(), 500u << 10}},
      {2, {t.path() / "gone", 0}},  // no such folder: the pieces stay in memory
  };
  std::string want;
  for (const Case& c : cases) {
    const std::size_t threads = c.threads;
    std::optional<TaskPool> pool;
    if (threads > 0) pool.emplace(threads);
    LogEmbedder embedder(pool ? &*pool : nullptr, c.spill, 2);
    for (std::size_t i = 0; i < 4; ++i) {
      embedder.begin_file(i);
      LogTextReader reader(t.path() / names[i], [&](std::shared_ptr<const TextBlock> b) {
        embedder.text(i, std::move(b));
      });
      std::string_view line;
      while (reader.next(line)) {
      }
      embedder.end_file(i, i != 3);
    }
    EmbeddedLogs logs = embedder.finish(listing);
    std::vector<ContentPiece> pieces;
    logs.json_pieces(pieces);
    const bool spilled = std::any_of(pieces.begin(), pieces.end(),
                                     [](const ContentPiece& p) { return p.spill != nullptr; });
    EXPECT_EQ(spilled, c.spill.dir == spill_dir.path()) << threads << " threads";
    const std::string json = content_of(pieces);
    EXPECT_EQ(logs.json_size(), json.size());
    if (want.empty()) {
      want = json;
      EXPECT_TRUE(same_text(decoded(logs.at(0)), reader_text(t.path() / "big.log")));
      EXPECT_EQ(decoded(logs.at(1)), "one\ntwo");
      EXPECT_EQ(decoded(logs.at(2)), "");
      EXPECT_TRUE(logs.at(3).pieces.empty());
      EXPECT_TRUE(logs.at(4).pieces.empty());
    }
    EXPECT_TRUE(same_text(json, want)) << threads << " threads";
  }
  EXPECT_TRUE(fs::is_empty(spill_dir.path()));
}

}  // namespace
}  // namespace quorvane
