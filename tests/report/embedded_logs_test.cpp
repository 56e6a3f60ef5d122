#include "report/embedded_logs.h"

#include <gtest/gtest.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>

#include <cstdint>

#include "core/line_reader.h"
#include "core/text.h"
#include "report/base64.h"
#include "core/log_text_normalizer.h"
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

// The text the log reader sees, by the normaliser fed the whole input at once.
std::string normalized(std::string_view bytes) {
  std::string out;
  LogTextNormalizer n([&](std::string_view text) { out += text; });
  n.push(bytes);
  n.finish();
  return out;
}

// Inflates one gzip member; fails the test unless the input is exactly one whole member.
std::string gunzip(std::string_view gz) {
  inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP;
  state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(gz.data()));
  state.avail_in = static_cast<std::uint32_t>(gz.size());
  std::string out;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    const std::size_t used = out.size();
    out.resize(used + (1 << 16));
    state.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    state.avail_out = 1 << 16;
    const int rc = isal_inflate(&state);
    out.resize(used + (1 << 16) - state.avail_out);
    if (rc != ISAL_DECOMP_OK) {
      ADD_FAILURE() << "isal_inflate failed: " << rc;
      return out;
    }
    if (state.avail_in == 0 && state.avail_out != 0 && state.block_state != ISAL_BLOCK_FINISH) {
      ADD_FAILURE() << "gzip member is truncated";
      return out;
    }
  }
  EXPECT_EQ(state.avail_in, 0u) << "bytes after the first gzip member";
  return out;
}

// A file larger than one read block, with a CR LF pair and a multi-byte character each split
// across the block boundary, decodes back to the text the reader counts lines in, and its
// lines are the reader's lines.
TEST(CompressLogFile, RoundTripMatchesTheReader) {
  testing::TempDir t;
  std::string bytes;
  int n = 0;
  while (bytes.size() < (1u << 20) - 1) {
    bytes += "2026-01-15T08:00:00.000 INFO Mod: line " + std::to_string(++n);
    bytes += n % 3 == 0 ? "\r\n" : n % 3 == 1 ? "\r" : "\n";
  }
  bytes.resize((1u << 20) - 1);
  bytes += "\r\nnext ";
  bytes.resize((2u << 20) - 1, 'y');
  bytes += "\xC3\xA9 caf\xC3\xA9 bad \xFF\xFE end";  // last line without line end
  const fs::path file = t.write("crlf.log", bytes);

  const std::string text = gunzip(compress_log_file(file).joined());
  EXPECT_TRUE(same_text(text, normalized(bytes)));

  std::vector<std::string> reader_lines;
  for_each_line(file, [&](std::string_view line) { reader_lines.push_back(decode_utf8(line)); });
  std::vector<std::string> viewer_lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    viewer_lines.push_back(text.substr(start, lf - start));
  viewer_lines.push_back(text.substr(start));
  ASSERT_EQ(viewer_lines.size(), reader_lines.size());
  for (std::size_t i = 0; i < viewer_lines.size(); ++i)
    ASSERT_EQ(viewer_lines[i], reader_lines[i]) << "line " << i + 1;
}

TEST(CompressLogFile, EmptyFileAndTrailingLineEnd) {
  testing::TempDir t;
  EXPECT_EQ(gunzip(compress_log_file(t.write("empty.log", "")).joined()), "");
  EXPECT_EQ(gunzip(compress_log_file(t.write("end.log", "a\r\nb\r")).joined()), "a\nb\n");
  EXPECT_THROW(compress_log_file(t.path() / "missing.log"), std::system_error);
  // Neither a folder nor a named pipe is read; the pipe is refused without waiting for a writer.
  t.mkdir("folder.log");
  EXPECT_THROW(compress_log_file(t.path() / "folder.log"), std::system_error);
  ASSERT_EQ(::mkfifo((t.path() / "pipe.log").c_str(), 0600), 0);
  EXPECT_THROW(compress_log_file(t.path() / "pipe.log"), std::system_error);
}

// Large output spans several pieces, each but the last a multiple of 3 bytes.
TEST(CompressLogFile, PiecesOfLargeOutput) {
  testing::TempDir t;
  std::string bytes;
  std::uint64_t x = 88172645463325252ULL;
  bytes.reserve(9u << 20);
  while (bytes.size() < (9u << 20)) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    bytes.push_back(static_cast<char>('!' + x % 90));  // barely compressible
  }
  const CompressedLog gz = compress_log_file(t.write("noise.log", bytes));
  ASSERT_GT(gz.pieces.size(), 1u);
  for (std::size_t i = 0; i + 1 < gz.pieces.size(); ++i) EXPECT_EQ(gz.pieces[i].size() % 3, 0u);
  EXPECT_TRUE(same_text(gunzip(gz.joined()), bytes));
}

TEST(EmbedLogFiles, ProgressAndJsonForm) {
  testing::TempDir t;
  t.write("a.log", "x\r\n");
  t.write("2070-01-01.log", std::string(3 * 1048576 / 2, 'z'));
  t.mkdir("folder.log");
  const std::vector<std::string> names = {"a.log", "2070-01-01.log", "caf\u00e9 <\"&\\>.log",
                                          "\U0001F600.log", "folder.log"};
  t.write(names[2], "");
  t.write(names[3], "smile");
  std::vector<std::string> progress;
  EmbeddedLogs logs =
      embed_log_files(t.path(), names, [&](std::string_view s) { progress.emplace_back(s); });
  EXPECT_EQ(progress, (std::vector<std::string>{
                          "    Compressing log file 1/5: a.log (0.0 MB)...",
                          "    Compressing log file 2/5: 2070-01-01.log (1.5 MB)...",
                          "    Compressing log file 3/5: caf\u00e9 <\"&\\>.log (0.0 MB)...",
                          "    Compressing log file 4/5: \U0001F600.log (0.0 MB)...",
                          "    Compressing log file 5/5: folder.log (0.0 MB)...",
                          "    Building report HTML...",
                      }));

  const auto b64 = [&](const std::string& name) {
    std::string out;
    append_base64(out, compress_log_file(t.path() / name).joined());
    return out;
  };
  const std::string want =
      "{\"a.log\": \"" + b64("a.log") + "\", \"2070-01-01.log\": \"" + b64("2070-01-01.log") +
      "\", \"caf\\u00e9 \\u003c\\\"\\u0026\\\\\\u003e.log\": \"" + b64(names[2]) +
      "\", \"\\ud83d\\ude00.log\": \"" + b64(names[3]) + "\", \"folder.log\": \"\"}";
  ASSERT_EQ(logs.json_size(), want.size());
  std::string json = "const m = ";
  logs.append_json(json);
  EXPECT_EQ(json, "const m = " + want);
  EXPECT_EQ(gunzip(compress_log_file(t.path() / "a.log").joined()), "x\n");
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

}  // namespace
}  // namespace quorvane
