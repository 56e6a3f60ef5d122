// Compressing text into one gzip member at level 1, streamed, into pieces that can be
// Base64-encoded one after another.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Compressed pieces start small (most log files are small) and double up to this size; both
// sizes are multiples of 3 so that every full piece Base64-encodes on its own.
inline constexpr std::size_t kLargestGzipPiece = 3 << 21;

// A run of compressed bytes. Unlike a string its storage is not zero-filled first: the
// compressor writes every byte that counts.
class ByteBlock {
 public:
  explicit ByteBlock(std::size_t capacity);
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_.get(), size_}; }
  void set_size(std::size_t size) { size_ = size; }
  // Moves the content into new storage of the given capacity (at least the size).
  void reallocate(std::size_t capacity);
  // Frees the storage; the block is empty afterwards.
  void release() {
    data_.reset();
    size_ = capacity_ = 0;
  }

 private:
  struct Free {
    void operator()(char* p) const;
  };
  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_;
};

// Asks the system to back the whole 2 MiB pages inside [data, data + size) with huge pages
// where it can: a page of hundreds of megabytes is then first touched in a few hundred steps
// rather than tens of thousands. Only advice; nothing changes where it is not supported.
void advise_huge_pages(char* data, std::size_t size);

// A gzip member in pieces. Every piece but the last has a length divisible by 3, so the
// pieces can be Base64-encoded one after another without joining them first.
struct CompressedLog {
  std::vector<ByteBlock> pieces;

  std::size_t size() const;
  std::string joined() const;
};

// The compressor refused its input or its state. Not a property of the file being read: it
// ends the work rather than leaving an empty entry behind.
class CompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Streams text into one gzip member at level 1, appending the compressed bytes to `out`.
class GzipWriter {
 public:
  explicit GzipWriter(CompressedLog& out);
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  // Throws CompressionError when the compressor fails.
  void write(std::string_view text);
  // Ends the member; nothing may be written after it.
  void finish();

 private:
  struct Stream;
  void run();
  void make_room();

  CompressedLog& out_;
  std::unique_ptr<Stream> stream_;
  std::size_t used_ = 0;
};

}  // namespace quorvane
