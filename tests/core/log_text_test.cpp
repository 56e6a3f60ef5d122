#include "core/log_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/line_reader.h"
#include "core/text.h"
#include "support/reference_text.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

struct Read {
  std::vector<std::string> lines;
  std::string blocks;  // every block handed out, joined
  std::size_t block_count = 0;
  std::size_t largest_block = 0;  // capacity
};

Read read_all(const std::filesystem::path& p, std::size_t block,
              std::size_t max_line = kMaxLineBytes) {
  Read r;
  // The blocks are kept until the end: a block must not change once handed out.
  std::vector<std::shared_ptr<const TextBlock>> kept;
  LogTextReader reader(
      p, [&](std::shared_ptr<const TextBlock> b) { kept.push_back(std::move(b)); }, block,
      max_line);
  std::string_view line;
  while (reader.next(line)) r.lines.emplace_back(line);
  for (const auto& b : kept) {
    EXPECT_FALSE(b->text().empty());
    r.blocks += b->text();
    r.largest_block = std::max(r.largest_block, b->capacity);
  }
  r.block_count = kept.size();
  return r;
}

// Lines split the decoded text at LF; a last line without line end counts.
std::vector<std::string> lines_of_text(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    out.push_back(text.substr(start, lf - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Line ends, invalid and truncated sequences and valid characters of every length, cut at
// every block boundary: the blocks join into the reference text, the lines are its lines, and
// they are the lines of the plain line reader, decoded.
TEST(LogTextReader, SameTextAndLinesWhereverTheBlocksAreCut) {
  testing::TempDir t;
  const std::string bytes =
      "a\r\nb\rc\n\r\r\n\n"
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"  // é € 😀
      "\xE2\x82\r\xF0\x9F\x98\n"              // truncated before a line end
      "\xED\xA0\x80\xC0\xAF\xF4\x90\x80\x80"  // surrogate, overlong, above U+10FFFF
      "\x80\xBF\xFF z\r\xE2\x82";             // stray continuations; truncated at the end
  const auto p = t.write("x.log", bytes);
  const std::string want = reference_text(bytes);
  ASSERT_NE(want.find("\xEF\xBF\xBD"), std::string::npos);
  std::vector<std::string> plain;
  for_each_line(p, [&](std::string_view l) { plain.push_back(decode_utf8(l)); });
  ASSERT_EQ(plain, lines_of_text(want));
  for (std::size_t block = 1; block <= bytes.size() + 1; ++block) {
    const Read r = read_all(p, block);
    EXPECT_EQ(r.blocks, want) << "block " << block;
    EXPECT_EQ(r.lines, plain) << "block " << block;
  }
}

TEST(LogTextReader, LineEndsAtTheEndAndEmptyFiles) {
  testing::TempDir t;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},     {"x\n", {"x"}},           {"x\r", {"x"}},
      {"\n", {""}}, {"x\r\n\r\n", {"x", ""}}, {"\xFF", {"\xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) {
    const Read r = read_all(t.write("c.log", c.bytes), 16);
    EXPECT_EQ(r.lines, c.lines) << c.bytes;
    EXPECT_EQ(r.blocks, reference_text(c.bytes));
  }
}

// Undecodable bytes anywhere in a block: after a long valid part, as the whole block (its
// text three times as long, so the block must grow), in blocks of a pool and of fresh memory.
// The files are read one after the other on one thread, a long one before short ones, so what
// one file's decoding leaves behind must not reach the next.
TEST(LogTextReader, UndecodableBytesInLargeBlocks) {
  testing::TempDir t;
  std::string line = "2024-05-01T08:00:00.000 INFO Mod: caf\xC3\xA9 line\r\n";
  std::string valid_then_bad;
  while (valid_then_bad.size() < 200'000) valid_then_bad += line;
  valid_then_bad += "bad \xFF\xC0 byte\n" + valid_then_bad + "\xE2\x82";
  std::string spread = valid_then_bad;
  for (std::size_t i = 7; i < spread.size(); i += 4099) spread[i] = '\x80';
  const std::string files[] = {spread, valid_then_bad, std::string(70'000, '\xFF'),
                               "x\n" + std::string(5000, '\xF0') + "\n", "\xFF"};
  auto pool = BlockPool::make(BlockPool::bytes_for_blocks(4, 1 << 16));
  for (const bool pooled : {false, true}) {
    for (const std::size_t block : {std::size_t{1} << 16, std::size_t{300} << 10}) {
      for (std::size_t i = 0; i < std::size(files); ++i) {
        const auto p = t.write("f.log", files[i]);
        std::string text;
        std::vector<std::string> lines;
        LogTextReader reader(
            p, [&](std::shared_ptr<const TextBlock> b) { text += b->text(); }, block);
        if (pooled) reader.take_blocks_from(pool);
        for (std::string_view l; reader.next(l);) lines.emplace_back(l);
        const std::string want = reference_text(files[i]);
        EXPECT_EQ(text, want) << "file " << i << " block " << block << " pooled " << pooled;
        EXPECT_EQ(lines, lines_of_text(want)) << "file " << i << " block " << block;
      }
    }
  }
}

// A small file is one block of its own size; a large one comes in blocks of the given size; a
// line longer than many blocks comes out whole, in linear time.
TEST(LogTextReader, BlockSizesAndLongLines) {
  testing::TempDir t;
  EXPECT_EQ(read_all(t.write("small.log", std::string(1000, 'a') + "\n"), 1 << 20).block_count, 1u);
  std::string many;
  while (many.size() < 100'000) many += "2024-05-01T08:00:00.000 INFO Mod: a line\n";
  const Read r = read_all(t.write("many.log", many), 4096);
  EXPECT_EQ(r.blocks, many);
  EXPECT_GE(r.block_count, many.size() / 4096);

  const std::string big(5 << 20, 'x');
  const Read l = read_all(t.write("big.log", big + "\ntail"), 1 << 16);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_EQ(l.lines[0].size(), big.size());
  EXPECT_EQ(l.lines[1], "tail");
  EXPECT_EQ(l.blocks.size(), big.size() + 5);
}

// Lines of every length from none to 200 bytes and several empty ones in a row, so that line
// ends fall at every offset from a block's start and end: every block size hands out the same
// lines.
TEST(LogTextReader, LinesOfEveryLengthWhereverTheyFall) {
  testing::TempDir t;
  std::string bytes;
  for (std::size_t n = 0; n <= 200; ++n)
    bytes += std::string(n, static_cast<char>('a' + n % 26)) + "\n";
  bytes += "\n\n\nlast";
  const auto p = t.write("lengths.log", bytes);
  const std::vector<std::string> want = lines_of_text(bytes);
  ASSERT_EQ(want.size(), 205u);
  for (const std::size_t block : {16u, 63u, 64u, 65u, 100u, 4096u, 1u << 20}) {
    EXPECT_EQ(read_all(p, block).lines, want) << "block " << block;
    EXPECT_EQ(read_all(p, block, 150).lines.size(), want.size()) << "block " << block;
  }
}

// A line longer than the longest handed out is cut and the rest read past, in bounded
// memory, wherever the blocks fall; it counts as one line, and its text still reaches the
// blocks whole.
TEST(LogTextReader, OverlongLinesAreCut) {
  testing::TempDir t;
  const std::string a(5000, 'a'), b(999, 'b'), c(1000, 'c'), d(3000, 'd');
  const std::string bytes = a + "\r\n" + b + "\n" + c + "\n" + d + "\rtail\n" + a;
  const auto p = t.write("long.log", bytes);
  const std::vector<std::string> want = {a.substr(0, 1000), b,      c,
                                         d.substr(0, 1000), "tail", a.substr(0, 1000)};
  std::vector<std::string> plain;
  LineReader plain_reader(p, 1 << 16, 1000);
  for (std::string_view l; plain_reader.next(l);) plain.emplace_back(l);
  EXPECT_EQ(plain, want);
  for (const std::size_t block : {16u, 100u, 999u, 1000u, 1001u, 4096u, 1u << 20}) {
    const Read r = read_all(p, block, 1000);
    EXPECT_EQ(r.lines, want) << "block " << block;
    EXPECT_EQ(r.blocks, reference_text(bytes)) << "block " << block;
    EXPECT_LE(r.largest_block, std::max<std::size_t>(block, 2000) + 64) << "block " << block;
  }
}

// A file of many blocks read with a pool takes a few buffers of fresh memory and reuses
// them, with the same text and lines as without; the pool keeps no more free buffers than its
// bound, frees them when it goes, and lives on while a buffer it gave out is held.
TEST(BlockPool, ReadersReuseBuffersWithinTheBound) {
  testing::TempDir t;
  std::string bytes;
  while (bytes.size() < (3u << 20)) bytes += "2024-05-01T08:00:00.000 INFO Mod: a line\r\n";
  const auto p = t.write("many.log", bytes);
  constexpr std::size_t kBlock = 300u << 10;  // pooled, about ten blocks
  const std::size_t bound = BlockPool::bytes_for_blocks(3, kBlock);
  std::weak_ptr<BlockPool> gone;
  std::shared_ptr<const TextBlock> kept;
  {
    auto pool = BlockPool::make(bound);
    gone = pool;
    for (int round = 0; round < 2; ++round) {
      std::string text;
      std::vector<std::string> lines;
      LogTextReader reader(
          p, [&](std::shared_ptr<const TextBlock> b) { text += b->text(); }, kBlock);
      reader.take_blocks_from(pool);
      for (std::string_view line; reader.next(line);) lines.emplace_back(line);
      EXPECT_EQ(text, reference_text(bytes));
      EXPECT_EQ(lines, lines_of_text(reference_text(bytes)));
      // The block being read and the one before it while its carried line is copied.
      EXPECT_LE(pool->fresh_buffers(), 2u) << "round " << round;
      EXPECT_LE(pool->free_bytes(), bound);
      EXPECT_GT(pool->free_bytes(), 0u);
    }
    // Buffers beyond the bound are freed as they come back.
    std::vector<BlockBuffer> many;
    for (int i = 0; i < 6; ++i) many.push_back(pool->acquire(kBlock));
    many.clear();
    EXPECT_LE(pool->free_bytes(), bound);
    EXPECT_GE(pool->free_bytes(), BlockPool::bytes_for_blocks(2, kBlock));
    // Small buffers are fresh memory, never kept.
    const std::size_t free_before = pool->free_bytes();
    { const BlockBuffer small = pool->acquire(100); }
    EXPECT_EQ(pool->free_bytes(), free_before);
    kept = std::make_shared<TextBlock>(kBlock, pool);
  }
  EXPECT_FALSE(gone.expired()) << "a held block keeps its pool";
  kept.reset();
  EXPECT_TRUE(gone.expired());
}

TEST(LogTextReader, FailuresAreSystemErrors) {
  testing::TempDir t;
  EXPECT_THROW(LogTextReader(t.path() / "missing.log"), std::system_error);
  t.mkdir("folder.log");
  LogTextReader reader(t.path() / "folder.log");
  std::string_view line;
  EXPECT_THROW(reader.next(line), std::system_error);
  QUORVANE_POSIX_ONLY(testing::kNoNamedPipes);
  const auto fifo = t.path() / "pipe.log";
  ASSERT_TRUE(testing::make_fifo(fifo));
  EXPECT_THROW(LogTextReader{fifo}, std::system_error);
}

}  // namespace
}  // namespace quorvane
