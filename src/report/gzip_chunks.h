// One gzip member made of chunks of text compressed independently, so that the chunks of one
// file can be compressed on several threads at once and joined in order.
//
// Each chunk is raw deflate data at level 1, primed with the 32 KiB of text before it, and ends
// byte-aligned (a sync flush), padded with empty stored blocks to a whole number of 3-byte
// groups: every chunk then Base64-encodes on its own, and the encoded chunks joined are the
// encoding of the whole member. The first chunk carries the member's header; the member's end
// (an empty last block and the trailer) follows the last chunk. The result depends only on the
// text and where it was cut into chunks, never on the threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

// The compressor refused its input or its state. Not a property of the file being read: it
// ends the work rather than leaving an empty entry behind.
class CompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How much text before a chunk primes its compression.
inline constexpr std::size_t kGzipHistory = std::size_t{32} * 1024;

// A compressed chunk. Its storage is kept from one use to the next, so compressing chunk after
// chunk into the same one allocates (and clears) nothing.
struct GzipChunk {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;  // a whole number of 3-byte groups
  std::size_t capacity = 0;
  std::uint32_t crc = 0;  // CRC-32 of the chunk's text

  std::string_view bytes() const { return {data.get(), size}; }
};

// Compresses one chunk into out. history is the text just before it (only its last
// kGzipHistory bytes count); first puts the member's header in front. Throws
// CompressionError.
void compress_gzip_chunk(std::string_view text, std::string_view history, bool first,
                         GzipChunk& out);

// The end of a member whose text has the given CRC-32 and size; with_header for a member
// without any chunk (an empty text), which then is complete by itself.
std::string gzip_member_end(std::uint32_t crc, std::uint64_t size, bool with_header);

// CRC-32 of gzip, continued from crc over text.
std::uint32_t crc32_update(std::uint32_t crc, std::string_view text);
// The CRC-32 of A followed by B, from the CRC-32 of each and the size of B.
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b);

}  // namespace quorvane
