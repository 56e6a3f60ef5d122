#include "core/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace quorvane {
namespace {

constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

std::size_t find_byte(const std::vector<char>& buf, std::size_t from, std::size_t to, char c) {
  if (from >= to) return to;
  return static_cast<std::size_t>(quorvane::find_byte(buf.data() + from, buf.data() + to, c) -
                                  buf.data());
}

// Position of the first byte >= 0x80 in [from, to), or to.
std::size_t find_high_byte(const std::vector<char>& buf, std::size_t from, std::size_t to) {
  return from + ascii_run(reinterpret_cast<const unsigned char*>(buf.data()) + from, to - from);
}

}  // namespace

LineReader::LineReader(const std::filesystem::path& path, std::size_t block_size,
                       std::size_t max_line)
    : file_(path, /*allow_folder=*/true), max_line_(max_line < 1 ? 1 : max_line) {
  // A small file gets a buffer of its own size; a file that grows while it is read still
  // fits, since the buffer doubles whenever a line outgrows it.
  const auto file_size = static_cast<std::size_t>(file_.size());
  buf_.resize(std::clamp<std::size_t>(file_size + 1, 16, block_size < 16 ? 16 : block_size));
  next_lf_ = next_cr_ = next_high_ = kUnknown;
}

bool LineReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    // Move the unfinished line to the front so the block after it fits.
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    // Found positions no longer hold, also when nothing more comes to read.
    next_lf_ = next_cr_ = next_high_ = kUnknown;
  }
  if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);  // one line longer than a block
  for (;;) {
    const std::size_t n = file_.read(buf_.data() + end_, buf_.size() - end_);
    if (n == 0) {
      eof_ = true;
      return false;
    }
    end_ += n;
    next_lf_ = next_cr_ = next_high_ = kUnknown;
    return true;
  }
}

bool LineReader::last_line_ascii() {
  if (next_high_ == kUnknown || next_high_ < line_begin_)
    next_high_ = find_high_byte(buf_, line_begin_, end_);
  return next_high_ >= line_end_;
}

bool LineReader::next(std::string_view& line) {
  for (;;) {
    if (skip_rest_) {
      // The rest of a cut line, up to and including its line end.
      if (next_lf_ == kUnknown || next_lf_ < begin_) next_lf_ = find_byte(buf_, begin_, end_, '\n');
      if (next_cr_ == kUnknown || next_cr_ < begin_) next_cr_ = find_byte(buf_, begin_, end_, '\r');
      const std::size_t stop = next_lf_ < next_cr_ ? next_lf_ : next_cr_;
      if (stop < end_) {
        skip_rest_ = false;
        begin_ = stop + 1;
        if (buf_[stop] == '\r') skip_lf_ = true;
        continue;
      }
      begin_ = end_;
      if (!fill()) return false;
      continue;
    }
    if (skip_lf_) {
      if (begin_ == end_ && !fill()) return false;
      if (begin_ < end_) {
        skip_lf_ = false;
        if (buf_[begin_] == '\n') ++begin_;
      }
      continue;
    }
    if (next_lf_ == kUnknown || next_lf_ < begin_) next_lf_ = find_byte(buf_, begin_, end_, '\n');
    if (next_cr_ == kUnknown || next_cr_ < begin_) next_cr_ = find_byte(buf_, begin_, end_, '\r');
    const std::size_t stop = next_lf_ < next_cr_ ? next_lf_ : next_cr_;
    if (stop < end_) {
      const std::size_t length = std::min(stop - begin_, max_line_);
      line = std::string_view(buf_.data() + begin_, length);
      line_begin_ = begin_;
      line_end_ = begin_ + length;
      begin_ = stop + 1;
      if (buf_[stop] == '\r') skip_lf_ = true;
      return true;
    }
    // No line end in the data at hand: cut a line that has grown too long, read on, or hand
    // out the last line.
    const std::size_t pending = end_ - begin_;
    if (pending >= max_line_) {
      line = std::string_view(buf_.data() + begin_, max_line_);
      line_begin_ = begin_;
      line_end_ = begin_ + max_line_;
      begin_ = end_;
      skip_rest_ = true;
      return true;
    }
    if (!fill()) {
      if (pending == 0) return false;
      line = std::string_view(buf_.data() + begin_, end_ - begin_);
      line_begin_ = begin_;
      line_end_ = end_;
      begin_ = end_;
      return true;
    }
  }
}

}  // namespace quorvane
