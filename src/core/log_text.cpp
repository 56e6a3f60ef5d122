#include "core/log_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log_text_normalizer.h"
#include "core/per_thread.h"
#include "core/platform.h"
#include "core/text.h"

namespace quorvane {

namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length of a line of at most max bytes taken from text of n bytes: where it must be cut,
// it is cut before a character, so the line stays valid UTF-8.
std::size_t cut_length(const char* text, std::size_t n, std::size_t max) {
  if (n <= max) return n;
  std::size_t cut = max;
  while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return cut;
}

// Room after the bytes read for the replacement characters of an unfinished sequence at the
// end of the file (at most three bytes, each becoming three).
constexpr std::size_t kEndSlack = 16;

// The most decoding storage a thread keeps between blocks: room for a whole block of the usual
// size and the line carried into it.
constexpr std::size_t kDecodedKept = std::size_t{16} << 20;

// Buffers from this size on are pooled, their sizes rounded up so that blocks of nearly the
// same size (a block and the carried start of a line) share buffers.
constexpr std::size_t kPooledFrom = std::size_t{256} << 10;
constexpr std::size_t kPoolGrain = std::size_t{64} << 10;

std::size_t rounded_to_grain(std::size_t n) {
  return (n + kPoolGrain - 1) / kPoolGrain * kPoolGrain;
}

}  // namespace

std::shared_ptr<BlockPool> BlockPool::make(std::size_t keep_bytes) {
  return std::shared_ptr<BlockPool>(new BlockPool(keep_bytes));
}

std::size_t BlockPool::bytes_for_blocks(std::size_t blocks, std::size_t block_size) {
  // A block holds the carried start of a line besides the bytes read: a grain more than the
  // block covers it for lines up to a grain long.
  return blocks * rounded_to_grain(block_size + kPoolGrain);
}

BlockPool::~BlockPool() {
  for (const auto& [p, capacity] : free_) platform::free_large_buffer(p);
}

BlockBuffer BlockPool::acquire(std::size_t capacity) {
  if (capacity < kPooledFrom)
    return BlockBuffer(new char[capacity], BlockBufferRelease{capacity, nullptr});
  std::size_t rounded = rounded_to_grain(capacity);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The smallest free buffer that fits, so large buffers stay for large blocks.
    std::size_t best = free_.size();
    for (std::size_t i = 0; i < free_.size(); ++i)
      if (free_[i].second >= rounded &&
          (best == free_.size() || free_[i].second < free_[best].second))
        best = i;
    if (best != free_.size()) {
      char* p = free_[best].first;
      rounded = free_[best].second;
      bytes_ -= rounded;
      free_[best] = free_.back();
      free_.pop_back();
      return BlockBuffer(p, BlockBufferRelease{rounded, shared_from_this()});
    }
    ++fresh_;
  }
  return BlockBuffer(platform::allocate_large_buffer(rounded),
                     BlockBufferRelease{rounded, shared_from_this()});
}

void BlockPool::give_back(char* p, std::size_t capacity) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (bytes_ + capacity <= keep_bytes_) {
      try {
        free_.emplace_back(p, capacity);
        bytes_ += capacity;
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  platform::free_large_buffer(p);
}

std::size_t BlockPool::free_bytes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

std::size_t BlockPool::fresh_buffers() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return fresh_;
}

void BlockBufferRelease::operator()(char* p) const {
  if (!p) return;
  if (pool)
    pool->give_back(p, capacity);
  else
    delete[] p;
}

BlockBuffer acquire_block_buffer(std::size_t capacity, const std::shared_ptr<BlockPool>& pool) {
  if (pool) return pool->acquire(capacity);
  return BlockBuffer(new char[capacity], BlockBufferRelease{capacity, nullptr});
}

LogTextReader::LogTextReader(const std::filesystem::path& path, BlockSink sink,
                             std::size_t block_size, std::size_t max_line)
    : file_(path, /*allow_folder=*/true),
      sink_(std::move(sink)),
      block_size_(std::max<std::size_t>(block_size, 16)),
      max_line_(std::max<std::size_t>(max_line, 1)) {}

void LogTextReader::fill() {
  const std::size_t carry = block_ ? block_->end - pos_ : 0;
  // A small file is read into a block of its own size. A line longer than a block makes the
  // next block at least twice its length, so long lines cost linear time.
  std::size_t room =
      block_ ? std::max(block_size_, carry)
             : std::clamp<std::size_t>(static_cast<std::size_t>(file_.size()) + 1, 16, block_size_);
  auto next = std::make_shared<TextBlock>(carry + held_count_ + room + kEndSlack, blocks_);
  char* data = next->data.get();
  if (carry > 0) std::memcpy(data, block_->data.get() + pos_, carry);
  std::memcpy(data + carry, held_, held_count_);

  // Fill the block, so a small file ends within its first block.
  char* raw = data + carry + held_count_;
  std::size_t got = 0;
  while (got < room) {
    const std::size_t n = file_.read(raw + got, room - got);
    if (n == 0) {
      eof_ = true;
      break;
    }
    got += n;
  }

  std::size_t len = held_count_ + normalize_line_ends(raw, got, skip_lf_);
  held_count_ = 0;
  if (!eof_) {
    // An unfinished sequence waits for the bytes that may complete it; at the end of the file
    // it is decoded as it stands.
    held_count_ = unfinished_utf8_tail(data + carry, len);
    len -= held_count_;
    std::memcpy(held_, data + carry + len, held_count_);
  }
  // Only the text from the first sequence to be replaced on changes. It is decoded into
  // storage the thread keeps from file to file (fresh memory would fault page by page for each
  // file) and copied back behind the valid part: in place when the buffer has room, else into
  // a bigger block.
  const std::size_t valid = valid_utf8_prefix(std::string_view(data + carry, len));
  if (valid < len) {
    std::string& decoded = per_thread<std::string, struct LogTextDecoded>();
    decoded.clear();
    decoded.reserve(len - valid + kEndSlack);
    append_decoded_utf8(decoded, std::string_view(data + carry + valid, len - valid));
    const std::size_t end = carry + valid + decoded.size();
    if (end > next->capacity) {
      auto bigger = std::make_shared<TextBlock>(end, blocks_);
      std::memcpy(bigger->data.get(), data, carry + valid);
      next = std::move(bigger);
      data = next->data.get();
    }
    std::copy_n(decoded.data(), decoded.size(), data + carry + valid);
    len = valid + decoded.size();
    // A text decoded from a very long line is not kept for the rest of the thread's life.
    if (decoded.capacity() > kDecodedKept) std::string().swap(decoded);
  }
  next->begin = carry;
  next->end = carry + len;
  block_ = std::move(next);
  pos_ = 0;
  if (sink_ && len > 0) sink_(block_);
}

bool LogTextReader::next(std::string_view& line) {
  for (;;) {
    if (block_) {
      const char* data = block_->data.get();
      const std::size_t end = block_->end;
      const char* found = find_byte(data + pos_, data + end, '\n');
      const char* lf = found == data + end ? nullptr : found;
      if (skip_rest_) {
        // The rest of a cut line, up to and including its LF.
        pos_ = lf ? static_cast<std::size_t>(lf - data) + 1 : end;
        skip_rest_ = !lf;
        if (lf) continue;
      } else if (lf) {
        const auto stop = static_cast<std::size_t>(lf - data);
        line = std::string_view(data + pos_, cut_length(data + pos_, stop - pos_, max_line_));
        pos_ = stop + 1;
        return true;
      } else if (end - pos_ >= max_line_ || (eof_ && pos_ < end)) {
        // A line grown too long is cut here, and nothing of it is carried on; or the last
        // line, without line end.
        line = std::string_view(data + pos_, cut_length(data + pos_, end - pos_, max_line_));
        skip_rest_ = !eof_ && end - pos_ >= max_line_;
        pos_ = end;
        return true;
      }
    }
    if (eof_) return false;
    fill();
  }
}

}  // namespace quorvane
