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
#include <string>
#include <string_view>

#include "core/input_file.h"
#include "core/line_reader.h"

namespace quorvane {

// The storage of text blocks. Large buffers go back to a pool when their block is let go and
// serve the next block: a block of fresh memory costs a page fault for each 4 KiB on its first
// touch, which on some systems (under Wine for every block, where the C library maps large
// allocations anew each time) costs more than reading the text into it.
struct BlockBufferRelease {
  std::size_t capacity = 0;
  void operator()(char* p) const;
};
using BlockBuffer = std::unique_ptr<char[], BlockBufferRelease>;

// A buffer of at least capacity bytes, its content undefined.
BlockBuffer acquire_block_buffer(std::size_t capacity);

// One block of a file's text. The text of the block is [begin, end) of data; before begin lies
// the start of a line carried over from the block before, which belongs to that block's text.
// Once handed out, a block never changes.
struct TextBlock {
  explicit TextBlock(std::size_t capacity_bytes)
      : data(acquire_block_buffer(capacity_bytes)), capacity(capacity_bytes) {}
  BlockBuffer data;
  std::size_t capacity;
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
  std::shared_ptr<TextBlock> block_;
  std::size_t pos_ = 0;  // start of the unread text in block_
  char held_[4] = {};    // bytes of an unfinished UTF-8 sequence at the end of the last block
  std::size_t held_count_ = 0;
  bool skip_lf_ = false;  // the last block ended in CR: a directly following LF belongs to it
  bool eof_ = false;
  bool skip_rest_ = false;  // the last line was cut: its text up to its LF is read past
  std::string decoded_;
};

}  // namespace quorvane
