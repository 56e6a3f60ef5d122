// Reading text files line by line in large blocks, with the lines split in place.
//
// LF, CR LF and a lone CR each end a line, also when the CR and LF fall into different
// blocks; a last line without line end counts and an empty file has no lines. Lines are
// handed out as raw bytes without their line end: decoding is left to the caller, which
// usually needs it only for the few lines it keeps (see decode_utf8). Splitting before
// decoding gives the same lines as decoding first, since line-end bytes never belong to a
// multi-byte sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_file.h"
#include "core/text.h"

namespace quorvane {

// The longest line handed out, in bytes. A longer line is handed out as its first this many
// bytes, and the rest of it is read past without being kept: no log or capture line comes near
// it, and a file of garbage without line ends then takes bounded memory. It still counts as one
// line.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

class LineReader {
 public:
  // Opens the file; throws std::system_error when it cannot be opened or is a pipe, socket
  // or device, which might never end. A folder opens and fails at its first read.
  explicit LineReader(const std::filesystem::path& path, std::size_t block_size = 4 << 20,
                      std::size_t max_line = kMaxLineBytes);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, valid until the following call; false at the end of the file.
  // Throws std::system_error when reading fails.
  bool next(std::string_view& line);

  // Whether the line last returned by next() holds only ASCII bytes. The answer comes from one
  // scan of the data ahead for its first non-ASCII byte, shared by all lines before it.
  bool last_line_ascii();

 private:
  // Reads more bytes after end_; false at end of file.
  bool fill();

  InputFile file_;
  std::vector<char> buf_;
  std::size_t begin_ = 0;  // start of the unread data
  std::size_t end_ = 0;    // end of the data in buf_
  std::size_t next_lf_ = 0;
  std::size_t next_cr_ = 0;
  std::size_t next_high_ = 0;   // first byte >= 0x80 at or after its scan start, or end_
  std::size_t line_begin_ = 0;  // the last returned line, as positions in buf_
  std::size_t line_end_ = 0;
  bool eof_ = false;
  bool skip_lf_ = false;    // the last line ended in CR: a directly following LF belongs to it
  bool skip_rest_ = false;  // the last line was cut: the bytes up to its line end are skipped
  std::size_t max_line_;
};

// Reads a whole file's lines into a callback; a convenience for the side-file parsers.
template <typename F>
void for_each_line(const std::filesystem::path& path, F&& on_line) {
  LineReader reader(path);
  std::string_view line;
  while (reader.next(line)) on_line(line);
}

// Reads a file's lines decoded as UTF-8 (U+FFFD for undecodable bytes) into a callback that
// takes the line and its 1-based number; the console-capture parsers read files this way.
template <typename F>
void for_each_decoded_line(const std::filesystem::path& path, F&& on_line) {
  LineReader reader(path);
  std::string_view raw;
  std::string decoded;
  std::int64_t number = 0;
  while (reader.next(raw)) {
    ++number;
    if (reader.last_line_ascii()) {
      on_line(raw, number);
    } else {
      decoded.clear();
      append_decoded_utf8(decoded, raw);
      on_line(std::string_view(decoded), number);
    }
  }
}

}  // namespace quorvane
