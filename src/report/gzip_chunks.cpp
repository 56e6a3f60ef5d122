#include "report/gzip_chunks.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/per_thread.h"

namespace quorvane {

namespace {

// ID1 ID2, deflate, no flags, no time, fastest compression, Unix.
constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 4, 3};
// An empty stored block, not the last one: 3 header bits padded to a byte, LEN 0, NLEN ~0.
constexpr unsigned char kEmptyStored[5] = {0, 0, 0, 0xff, 0xff};
// The last block: fixed codes holding only the end-of-block code.
constexpr unsigned char kEmptyLast[2] = {3, 0};

void append_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The level-1 work area is large; one per thread is reused from chunk to chunk.
struct Compressor {
  std::unique_ptr<std::uint8_t[]> level_buf =
      std::make_unique_for_overwrite<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream zs{};
};

}  // namespace

namespace {

// Makes room for at least n bytes, keeping the first `keep`.
void reserve(GzipChunk& chunk, std::size_t n, std::size_t keep) {
  if (chunk.capacity >= n) return;
  const std::size_t capacity = std::max(n, chunk.capacity * 2);
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (keep > 0) std::memcpy(data.get(), chunk.data.get(), keep);
  chunk.data = std::move(data);
  chunk.capacity = capacity;
}

}  // namespace

void compress_gzip_chunk(std::string_view text, std::string_view history, bool first,
                         GzipChunk& out) {
  Compressor& c = per_thread<Compressor>();
  isal_zstream& zs = c.zs;
  isal_deflate_init(&zs);
  zs.level = 1;
  zs.level_buf = c.level_buf.get();
  zs.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  zs.gzip_flag = IGZIP_DEFLATE;
  zs.flush = SYNC_FLUSH;
  zs.end_of_stream = 0;
  if (history.size() > kGzipHistory) history = history.substr(history.size() - kGzipHistory);
  if (!history.empty()) {
    const int rc = isal_deflate_set_dict(
        &zs, reinterpret_cast<std::uint8_t*>(const_cast<char*>(history.data())),
        static_cast<std::uint32_t>(history.size()));
    if (rc != COMP_OK)
      throw CompressionError("gzip dictionary refused (" + std::to_string(rc) + ")");
  }

  // Level 1 rarely grows text; the room grows when it does. The padding takes at most 10
  // bytes more.
  constexpr std::size_t kPadding = 2 * sizeof kEmptyStored;
  std::size_t used = 0;
  reserve(out, sizeof kHeader + text.size() / 2 + 1024 + kPadding, 0);
  if (first) {
    std::memcpy(out.data.get(), kHeader, sizeof kHeader);
    used = sizeof kHeader;
  }
  std::size_t done = 0;
  for (;;) {
    // avail_in is 32 bits wide; a chunk is far smaller, but a caller may pass more.
    if (zs.avail_in == 0 && done < text.size()) {
      const std::size_t n = std::min<std::size_t>(text.size() - done, 1u << 30);
      zs.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data() + done));
      zs.avail_in = static_cast<std::uint32_t>(n);
      done += n;
    }
    if (out.capacity - used < kPadding + 64) reserve(out, out.capacity * 2, used);
    const std::size_t room = std::min<std::size_t>(out.capacity - used - kPadding, 1u << 30);
    zs.next_out = reinterpret_cast<std::uint8_t*>(out.data.get() + used);
    zs.avail_out = static_cast<std::uint32_t>(room);
    const int rc = isal_deflate(&zs);
    if (rc != COMP_OK)
      throw CompressionError("gzip compression failed (" + std::to_string(rc) + ")");
    used += room - zs.avail_out;
    // With all text given, room left over means the flush is complete.
    if (zs.avail_in == 0 && done == text.size() && zs.avail_out > 0) break;
  }
  for (std::size_t pad = (3 - used % 3) % 3 * 2 % 3; pad > 0; --pad) {
    std::memcpy(out.data.get() + used, kEmptyStored, sizeof kEmptyStored);
    used += sizeof kEmptyStored;
  }
  out.size = used;
  out.crc = crc32_update(0, text);
}

std::string gzip_member_end(std::uint32_t crc, std::uint64_t size, bool with_header) {
  std::string out;
  if (with_header) out.append(reinterpret_cast<const char*>(kHeader), sizeof kHeader);
  out.append(reinterpret_cast<const char*>(kEmptyLast), sizeof kEmptyLast);
  append_le32(out, crc);
  append_le32(out, static_cast<std::uint32_t>(size & 0xffffffffu));
  return out;
}

std::uint32_t crc32_update(std::uint32_t crc, std::string_view text) {
  // crc32_gzip_refl takes a 64-bit length.
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

namespace {

constexpr std::uint32_t kPoly = 0xedb88320u;  // reflected x^32 + x^26 + ... + 1

// a * b modulo the polynomial, in the reflected bit order of the CRC.
std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  std::uint32_t m = 1u << 31;  // x^0
  for (;;) {
    if (a & m) {
      product ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    m >>= 1;
    b = b & 1 ? (b >> 1) ^ kPoly : b >> 1;  // b * x
  }
  return product;
}

// x^(8 * n) modulo the polynomial: shifting a CRC over n zero bytes.
std::uint32_t x_pow_8n(std::uint64_t n) {
  std::uint32_t result = 1u << 31;  // x^0
  std::uint32_t square = 1u << 23;  // x^8
  while (n > 0) {
    if (n & 1) result = multiply(result, square);
    square = multiply(square, square);
    n >>= 1;
  }
  return result;
}

}  // namespace

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b) {
  return multiply(x_pow_8n(size_b), crc_a) ^ crc_b;
}

}  // namespace quorvane
