#include "core/line_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

std::vector<std::string> lines_of(const std::filesystem::path& p, std::size_t block) {
  std::vector<std::string> out;
  LineReader reader(p, block);
  std::string_view line;
  while (reader.next(line)) out.emplace_back(line);
  return out;
}

TEST(LineReader, AllLineEndsAtEveryBlockBoundary) {
  testing::TempDir dir;
  const std::string content = "a\nbb\r\nccc\rdd\r\r\n\nlast";
  const std::vector<std::string> expected = {"a", "bb", "ccc", "dd", "", "", "last"};
  const auto p = dir.write("x.log", content);
  // Every block size from tiny (a CR and its LF in different blocks) to whole file.
  for (std::size_t block = 16; block <= 64; ++block) {
    EXPECT_EQ(lines_of(p, block), expected) << "block " << block;
  }
  // Small blocks are raised to 16 bytes; force splits with long lines instead.
  std::string longer;
  std::vector<std::string> long_expected;
  for (int i = 0; i < 50; ++i) {
    std::string l(static_cast<std::size_t>(i % 23 + 1), static_cast<char>('a' + i % 26));
    long_expected.push_back(l);
    longer += l + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
  }
  const auto q = dir.write("y.log", longer);
  for (std::size_t block = 16; block <= 40; ++block) EXPECT_EQ(lines_of(q, block), long_expected);
}

TEST(LineReader, EmptyFileAndTrailingLineEnd) {
  testing::TempDir dir;
  EXPECT_TRUE(lines_of(dir.write("e.log", ""), 16).empty());
  EXPECT_EQ(lines_of(dir.write("t.log", "x\n"), 16), std::vector<std::string>{"x"});
  EXPECT_EQ(lines_of(dir.write("c.log", "x\r"), 16), std::vector<std::string>{"x"});
  EXPECT_EQ(lines_of(dir.write("n.log", "\n"), 16), std::vector<std::string>{""});
}

TEST(LineReader, LineLongerThanManyBlocks) {
  testing::TempDir dir;
  const std::string big(5 << 20, 'x');
  const auto lines = lines_of(dir.write("big.log", big + "\ntail"), 1 << 16);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), big.size());
  EXPECT_EQ(lines[1], "tail");
}

TEST(LineReader, NamedPipeIsRefusedWithoutWaiting) {
  testing::TempDir dir;
  const auto fifo = dir.path() / "pipe.log";
  QUORVANE_POSIX_ONLY(testing::kNoNamedPipes);
  ASSERT_TRUE(testing::make_fifo(fifo));
  EXPECT_THROW(LineReader{fifo}, std::runtime_error);
}

TEST(LineReader, FailuresAreSystemErrors) {
  testing::TempDir dir;
  EXPECT_THROW(LineReader(dir.path() / "missing.log"), std::system_error);
  dir.mkdir("folder.log");
  LineReader reader(dir.path() / "folder.log");
  std::string_view line;
  EXPECT_THROW(reader.next(line), std::system_error);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(LineReader, TellsWhichLinesAreAscii) {
  testing::TempDir dir;
  std::string content;
  std::vector<bool> expected;
  for (int i = 0; i < 200; ++i) {
    const bool high = i % 7 == 3;
    content += std::string(static_cast<std::size_t>(i % 41), 'a') + (high ? "\xC3\xA9" : "") + "\n";
    expected.push_back(!high);
  }
  const auto p = dir.write("mixed.log", content);
  for (std::size_t block : {16u, 64u, 1000u, 1u << 20}) {
    LineReader reader(p, block);
    std::string_view line;
    std::vector<bool> got;
    while (reader.next(line)) got.push_back(reader.last_line_ascii());
    EXPECT_EQ(got, expected) << "block " << block;
  }
}

// Lines longer than the limit are cut to it, wherever their line ends fall; the rest of such
// a line is skipped and the next line comes whole.
TEST(LineReader, LongLinesAreCut) {
  testing::TempDir dir;
  const std::string content = std::string(40, 'a') + "\r\n" + std::string(10, 'b') + "\r" +
                              std::string(25, 'c') + "\n" + std::string(24, 'd') + "\n" +
                              std::string(100, 'e');
  const std::vector<std::string> expected = {std::string(24, 'a'), std::string(10, 'b'),
                                             std::string(24, 'c'), std::string(24, 'd'),
                                             std::string(24, 'e')};
  const auto p = dir.write("long.log", content);
  for (std::size_t block = 16; block <= 64; ++block) {
    std::vector<std::string> got;
    LineReader reader(p, block, 24);
    std::string_view line;
    while (reader.next(line)) got.emplace_back(line);
    EXPECT_EQ(got, expected) << "block " << block;
  }
}

// A file without a line end many times longer than the line limit (sparse, so it takes no
// room) is one line of the longest length, the rest read past without being held; with the
// default limit, a line one block longer is cut to it as well.
TEST(LineReader, HugeLineIsReadPast) {
  testing::TempDir dir;
  struct Case {
    std::uintmax_t file_size;
    std::size_t max_line;  // 0: the reader's defaults
  };
  const Case cases[] = {
      {std::uintmax_t{64} << 20, 256 << 10},  // 256 times the limit
      {kMaxLineBytes + (4 << 20), 0},
  };
  for (const Case& c : cases) {
    const auto p = dir.write("zeros.log", "");
    std::filesystem::resize_file(p, c.file_size);
    std::optional<LineReader> opened;
    if (c.max_line == 0) {
      opened.emplace(p);
    } else {
      opened.emplace(p, 64 << 10, c.max_line);
    }
    LineReader& reader = *opened;
    const std::size_t max_line = c.max_line == 0 ? kMaxLineBytes : c.max_line;
    std::string_view line;
    ASSERT_TRUE(reader.next(line)) << max_line;
    EXPECT_EQ(line.size(), max_line);
    EXPECT_EQ(line.find_first_not_of('\0'), std::string_view::npos);
    EXPECT_FALSE(reader.next(line)) << max_line;
  }
}

// A last line without line end is moved to the front of the buffer before the read that finds
// the end of the file: what was found about the data before the move must not be used for it.
TEST(LineReader, LastLineWithoutLineEndAfterTheMove) {
  testing::TempDir dir;
  const std::vector<std::string> lines = {"plain ascii line", "caf\xC3\xA9 line", "x",
                                          "last \xFF line, no end"};
  std::string content;
  for (const auto& l : lines) content += l + (&l == &lines.back() ? "" : "\n");
  const auto p = dir.write("x.log", content);
  for (std::size_t block = 16; block <= 80; ++block) {
    LineReader reader(p, block);
    std::string_view line;
    std::size_t n = 0;
    while (reader.next(line)) {
      ASSERT_LT(n, lines.size()) << "block " << block;
      EXPECT_EQ(line, lines[n]) << "block " << block;
      EXPECT_EQ(reader.last_line_ascii(), is_ascii(lines[n])) << "block " << block << ", " << n;
      ++n;
    }
    EXPECT_EQ(n, lines.size()) << "block " << block;
    std::vector<std::string> decoded;
    for_each_decoded_line(p, [&](std::string_view d, std::int64_t) { decoded.emplace_back(d); });
    EXPECT_EQ(decoded.back(), "last \xEF\xBF\xBD line, no end");
  }
}

}  // namespace
}  // namespace quorvane
