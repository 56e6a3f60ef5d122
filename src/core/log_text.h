// Reading a log file once, as the text that both the analysis and the page's log viewer see.
//
// The file's bytes are decoded as UTF-8 with U+FFFD for undecodable bytes, and CR LF and a lone
// CR become LF. That is done block by block, with the same result wherever the blocks are cut:
// an unfinished UTF-8 sequence or a CR at the end of a block waits for the next one. The reader
// hands out the lines of that text in place, and each block of text to a consumer that may keep
// it (blocks are shared, never copied) while the reader goes on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/input_file.h"
#include "core/line_reader.h"

namespace quorvane {

class BlockPool;

// The storage of text blocks: fresh memory, or a buffer of a BlockPool that goes back to it
// when its block is let go.
struct BlockBufferRelease {
  std::size_t capacity = 0;
  std::shared_ptr<BlockPool> pool;  // none for fresh memory
  void operator()(char* p) const;
};
using BlockBuffer = std::unique_ptr<char[], BlockBufferRelease>;

// The buffers of the text blocks that the readers of one run (or any other group of readers)
// use, reused from block to block and file to file: a block of fresh memory costs a page fault
// for each 4 KiB on its first touch, which on many systems costs more than reading the text
// into it, and the C library may give the memory back and take it again for every block. The
// pool keeps up to a bound of free buffers; a buffer that comes back beyond it is freed. The
// free buffers are freed with the pool, which lives until its owner and every buffer it gave out
// have let go of it, so whoever runs many jobs in one process gets the memory back after each.
class BlockPool : public std::enable_shared_from_this<BlockPool> {
 public:
  // A pool that keeps free buffers of up to keep_bytes together.
  static std::shared_ptr<BlockPool> make(std::size_t keep_bytes);
  // The bound for `blocks` blocks of block_size bytes each, the longest carried line included.
  static std::size_t bytes_for_blocks(std::size_t blocks, std::size_t block_size = 4 << 20);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A buffer of at least capacity bytes, its content undefined: a free one of the pool when one
  // fits (the smallest such), else fresh memory. Small buffers are never pooled.
  BlockBuffer acquire(std::size_t capacity);

  // The bytes of the free buffers held now.
  std::size_t free_bytes() const;
  // How many buffers of fresh memory the pool has handed out so far.
  std::size_t fresh_buffers() const;

 private:
  explicit BlockPool(std::size_t keep_bytes) : keep_bytes_(keep_bytes) {}
  friend struct BlockBufferRelease;
  void give_back(char* p, std::size_t capacity);

  const std::size_t keep_bytes_;
  mutable std::mutex mutex_;
  std::vector<std::pair<char*, std::size_t>> free_;
  std::size_t bytes_ = 0;
  std::size_t fresh_ = 0;
};

// A buffer of at least capacity bytes from pool, or of fresh memory without one.
BlockBuffer acquire_block_buffer(std::size_t capacity, const std::shared_ptr<BlockPool>& pool);

// One block of a file's text. The text of the block is [begin, end) of data; before begin lies
// the start of a line carried over from the block before, which belongs to that block's text.
// Once handed out, a block never changes.
struct TextBlock {
  TextBlock(std::size_t capacity_bytes, const std::shared_ptr<BlockPool>& pool)
      : data(acquire_block_buffer(capacity_bytes, pool)), capacity(data.get_deleter().capacity) {}
  BlockBuffer data;
  std::size_t capacity;  // of data: at least the capacity asked for
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view text() const { return {data.get() + begin, end - begin}; }
};

class LogTextReader {
 public:
  using BlockSink = std::function<void(std::shared_ptr<const TextBlock>)>;

  // Opens the file; throws std::system_error when it cannot be opened or is a pipe, socket or
  // device, which might never end. A folder opens and fails at its first read. Each block of
  // text goes to sink, in order, before the first line that ends in it is handed out; the
  // blocks joined are the whole text of the file. Empty blocks are not handed out. A line
  // longer than max_line bytes is handed out as its first max_line bytes (fewer where that
  // would split a character) and the rest of it is read past (see kMaxLineBytes); its blocks
  // still reach the sink whole.
  explicit LogTextReader(const std::filesystem::path& path, BlockSink sink = nullptr,
                         std::size_t block_size = 4 << 20, std::size_t max_line = kMaxLineBytes);
  LogTextReader(const LogTextReader&) = delete;
  LogTextReader& operator=(const LogTextReader&) = delete;

  // Ends the reading at `bytes` from the start of the file, when that comes before its size at
  // opening (see InputFile::limit_to); called before the first line.
  void limit_to(std::int64_t bytes) { file_.limit_to(bytes); }

  // Takes the buffers of its blocks from pool rather than fresh memory; called before the
  // first line.
  void take_blocks_from(std::shared_ptr<BlockPool> pool) { blocks_ = std::move(pool); }

  // The next line of the text, without its LF, valid until the following call; false at the
  // end of the file. A last line without line end counts; an empty file has no lines. Throws
  // std::system_error when reading fails.
  bool next(std::string_view& line);

 private:
  // Reads the next block; leaves eof_ set when the file has ended.
  void fill();

  InputFile file_;
  BlockSink sink_;
  std::size_t block_size_;
  std::size_t max_line_;
  std::shared_ptr<BlockPool> blocks_;
  std::shared_ptr<TextBlock> block_;
  std::size_t pos_ = 0;  // start of the unread text in block_
  char held_[4] = {};    // bytes of an unfinished UTF-8 sequence at the end of the last block
  std::size_t held_count_ = 0;
  bool skip_lf_ = false;  // the last block ended in CR: a directly following LF belongs to it
  bool eof_ = false;
  bool skip_rest_ = false;  // the last line was cut: its text up to its LF is read past
};

}  // namespace quorvane
