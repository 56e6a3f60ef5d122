#include "report/embedded_logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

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

// A file of several read blocks, with CR LF pairs and undecodable bytes, decodes back to the
// text the reader sees.
TEST(EmbedLogFile, RoundTripOfALargeFile) {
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
  const EmbeddedLog log = embed_log_file(file);
  EXPECT_GT(log.pieces.size(), 2u);
  EXPECT_TRUE(same_text(decoded(log), reader_text(file)));
}

TEST(EmbedLogFile, EmptyFileTrailingLineEndAndFailures) {
  testing::TempDir t;
  EXPECT_EQ(decoded(embed_log_file(t.write("empty.log", ""))), "");
  EXPECT_EQ(decoded(embed_log_file(t.write("end.log", "a\r\nb\r"))), "a\nb\n");
  EXPECT_THROW(embed_log_file(t.path() / "missing.log"), std::system_error);
  // Neither a folder nor a named pipe is read; the pipe is refused without waiting for a writer.
  t.mkdir("folder.log");
  EXPECT_THROW(embed_log_file(t.path() / "folder.log"), std::system_error);
  QUORVANE_POSIX_ONLY(testing::kNoNamedPipes);
  ASSERT_TRUE(testing::make_fifo(t.path() / "pipe.log"));
  EXPECT_THROW(embed_log_file(t.path() / "pipe.log"), std::system_error);
}

TEST(EmbedLogFiles, ProgressAndJsonForm) {
  testing::TempDir t;
  t.write("a.log", "x\r\n");
  t.write("2070-01-01.log", std::string(3 * 1048576 / 2, 'z'));
  t.mkdir("folder.log");
  // A name with the characters the page's script escapes; Windows names cannot hold <, >, "
  // or \ (which separates there), so on Windows the name keeps & alone of them.
  const std::string odd = testing::kPosix ? "caf\u00e9 <\"&\\>.log" : "caf\u00e9 &.log";
  const std::string odd_json =
      testing::kPosix ? "caf\\u00e9 \\u003c\\\"\\u0026\\\\\\u003e.log" : "caf\\u00e9 \\u0026.log";
  const std::vector<std::string> names = {"a.log", "2070-01-01.log", odd, "\U0001F600.log",
                                          "folder.log"};
  t.write(platform::path_from_utf8(names[2]), "");
  t.write(platform::path_from_utf8(names[3]), "smile");
  std::vector<std::string> progress;
  EmbeddedLogs logs =
      embed_log_files(t.path(), names, [&](std::string_view s) { progress.emplace_back(s); });
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "    Compressing log file 1/5: a.log (0.0 MB)...",
                          "    Compressing log file 2/5: 2070-01-01.log (1.5 MB)...",
                          "    Compressing log file 3/5: " + odd + " (0.0 MB)...",
                          "    Compressing log file 4/5: \U0001F600.log (0.0 MB)...",
                          "    Compressing log file 5/5: folder.log (0.0 MB)...",
                          "    Building report HTML...",
                      }));

  const auto b64 = [&](const std::string& name) {
    return embed_log_file(t.path() / platform::path_from_utf8(name)).joined();
  };
  const std::string want = "{\"a.log\": \"" + b64("a.log") + "\", \"2070-01-01.log\": \"" +
                           b64("2070-01-01.log") + "\", \"" + odd_json + "\": \"" + b64(names[2]) +
                           "\", \"\\ud83d\\ude00.log\": \"" + b64(names[3]) +
                           "\", \"folder.log\": \"\"}";
  ASSERT_EQ(logs.json_size(), want.size());
  std::string json = "const m = ";
  logs.append_json(json);
  EXPECT_EQ(json, "const m = " + want);
  EXPECT_EQ(decoded(embed_log_file(t.path() / "a.log")), "x\n");
}

TEST(EmbedLogFiles, NothingWithoutDirectoryOrFiles) {
  testing::TempDir t;
  std::vector<std::string> progress;
  const auto record = [&](std::string_view s) { progress.emplace_back(s); };
  EmbeddedLogs none = embed_log_files(t.path(), {}, record);
  EmbeddedLogs no_dir = embed_log_files(fs::path(), {"a.log"}, record);
  EXPECT_TRUE(progress.empty());
  std::string json;
  none.append_json(json);
  no_dir.append_json(json);
  EXPECT_EQ(json, "{}{}");
  // Without a callback nothing is reported, and a missing file gets an empty entry.
  EmbeddedLogs missing = embed_log_files(t.path(), {"gone.log"}, nullptr);
  json.clear();
  missing.append_json(json);
  EXPECT_EQ(json, "{\"gone.log\": \"\"}");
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

// Fed the blocks of the pipeline's reader while it reads, on one thread or on several, with
// its pieces in memory, in a spill file or partly in each, the embedder gives the same map as
// embedding the files one after the other; a file that failed part way, or was never begun,
// gets an empty entry. A spill file leaves nothing behind in its folder.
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
  std::string want;
  {
    EmbeddedLogs serial = embed_log_files(t.path(), {"big.log", "small.log", "empty.log"}, nullptr);
    serial.add("failed.log", {});
    serial.add("never.log", {});
    serial.append_json(want);
  }
  testing::TempDir spill_dir;
  struct Case {
    std::size_t threads;
    LogEmbedder::Spill spill;
  };
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {2, {}},
      {4, {}},
      {1, {spill_dir.path(), 0}},
      {2, {spill_dir.path(), 0}},
      {2, {spill_dir.path(), 500u << 10}},
      {2, {t.path() / "gone", 0}},  // no such folder: the pieces stay in memory
  };
  for (const Case& c : cases) {
    const std::size_t threads = c.threads;
    std::optional<TaskPool> pool;
    if (threads > 0) pool.emplace(threads);
    LogEmbedder embedder(pool ? &*pool : nullptr, c.spill, 2);
    for (std::size_t i = 0; i < 4; ++i) {
      embedder.begin_file(i);
      LogTextReader reader(t.path() / names[i],
                           [&](std::shared_ptr<const TextBlock> b) { embedder.add(std::move(b)); });
      std::string_view line;
      while (reader.next(line)) {
      }
      embedder.end_file(i != 3);
    }
    EmbeddedLogs logs = embedder.finish(names);
    const std::size_t size = logs.json_size();
    std::vector<ContentPiece> pieces;
    logs.json_pieces(pieces);
    const bool spilled = std::any_of(pieces.begin(), pieces.end(),
                                     [](const ContentPiece& p) { return p.spill != nullptr; });
    EXPECT_EQ(spilled, c.spill.dir == spill_dir.path()) << threads << " threads";
    const std::string from_pieces = content_of(pieces);
    std::string json;
    logs.append_json(json);
    EXPECT_TRUE(same_text(json, want)) << threads << " threads";
    EXPECT_EQ(from_pieces, json);
    EXPECT_EQ(size, json.size());
  }
  EXPECT_TRUE(fs::is_empty(spill_dir.path()));
}

}  // namespace
}  // namespace quorvane
