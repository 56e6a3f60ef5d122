/*
 * GzipWriter pushes text through a single level-1 gzip stream into the pieces of a CompressedLog.
 * The last piece starts at kFirstPiece and doubles up to kLargestPiece, after which further
 * full-size pieces are appended. write may be called any number of times and finish exactly once,
 * after it. ByteBlock storage comes from malloc, or from 2 MiB-aligned memory with a huge-page
 * hint when a block is 2 MiB or more.
 */
#include "report/gzip_writer.h"

#include <isa-l/igzip_lib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quorvane {

namespace {

// 3 << 14 is 49152 bytes, or 48 KiB.
constexpr std::size_t kFirstPiece = 3 << 14;
constexpr std::size_t kLargestPiece = kLargestGzipPiece;

}  // namespace

struct GzipWriter::Stream {
  std::unique_ptr<std::uint8_t[]> level_buf =
      std::make_unique<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream zs{};
};

GzipWriter::GzipWriter(CompressedLog& out) : out_(out), stream_(std::make_unique<Stream>()) {
  isal_zstream& zs = stream_->zs;
  isal_deflate_init(&zs);
  zs.level = 1;
  zs.level_buf = stream_->level_buf.get();
  zs.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  // IGZIP_GZIP lets the library write the header and trailer itself.
  zs.gzip_flag = IGZIP_GZIP;
  zs.flush = NO_FLUSH;
  zs.end_of_stream = 0;
}

GzipWriter::~GzipWriter() = default;

void GzipWriter::write(std::string_view text) {
  isal_zstream& zs = stream_->zs;
  std::size_t done = 0;
  while (done < text.size()) {
    // avail_in is 32 bits wide.
    const std::size_t n = std::min<std::size_t>(text.size() - done, 1u << 30);
    zs.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data() + done));
    zs.avail_in = static_cast<std::uint32_t>(n);
    while (zs.avail_in > 0) run();
    done += n;
  }
}

// Deflate runs until the stream reaches its end state, so everything buffered, plus the trailer,
// is written out.
void GzipWriter::finish() {
  isal_zstream& zs = stream_->zs;
  zs.next_in = nullptr;
  zs.avail_in = 0;
  zs.end_of_stream = 1;
  while (zs.internal_state.state != ZSTATE_END) run();
  ByteBlock& last = out_.pieces.back();
  last.set_size(used_);
  // Most files end in their first, partly filled piece: give the unused room back.
  if (used_ + kFirstPiece < last.capacity()) last.reallocate(used_);
}

void GzipWriter::run() {
  isal_zstream& zs = stream_->zs;
  make_room();
  ByteBlock& piece = out_.pieces.back();
  zs.next_out = reinterpret_cast<std::uint8_t*>(piece.data() + used_);
  zs.avail_out = static_cast<std::uint32_t>(piece.capacity() - used_);
  const int rc = isal_deflate(&zs);
  if (rc != COMP_OK) throw CompressionError("gzip compression failed (" + std::to_string(rc) + ")");
  // Derived from what deflate left unused, so used_ always marks the end of the written output.
  used_ = piece.capacity() - zs.avail_out;
  piece.set_size(used_);
}

void GzipWriter::make_room() {
  if (out_.pieces.empty()) {
    out_.pieces.emplace_back(kFirstPiece);
    used_ = 0;
    return;
  }
  ByteBlock& piece = out_.pieces.back();
  // In order: no piece yet makes a first one, a full piece below the limit doubles in place, and a
  // full piece at the limit gets a fresh piece after it.
  if (used_ < piece.capacity()) return;
  if (piece.capacity() < kLargestPiece) {
    piece.reallocate(std::min(piece.capacity() * 2, kLargestPiece));
  } else {
    out_.pieces.emplace_back(kLargestPiece);
    used_ = 0;
  }
}

namespace {

constexpr std::size_t kHugePage = 2u << 20;

char* allocate_block(std::size_t capacity) {
  void* p = nullptr;
  if (capacity >= kHugePage) {
    // Rounded up to whole 2 MiB pages as aligned_alloc needs: 3 MiB asks for 4 MiB.
    p = std::aligned_alloc(kHugePage, (capacity + kHugePage - 1) / kHugePage * kHugePage);
  } else {
    // Asking for at least one byte keeps a zero-capacity block non-null.
    p = std::malloc(capacity == 0 ? 1 : capacity);
  }
  if (!p) throw std::bad_alloc();
  if (capacity >= kHugePage) advise_huge_pages(static_cast<char*>(p), capacity);
  return static_cast<char*>(p);
}

}  // namespace

// Only the whole 2 MiB pages inside the range are advised. Example: a range starting 1 MiB past an
// aligned address and 4 MiB long gets first at +2 MiB and last at +4 MiB, so one page.
void advise_huge_pages(char* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t last = (begin + size) / kHugePage * kHugePage;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// free matches both malloc and aligned_alloc in allocate_block.
void ByteBlock::Free::operator()(char* p) const {
  std::free(p);
}

ByteBlock::ByteBlock(std::size_t capacity) : data_(allocate_block(capacity)), capacity_(capacity) {}

// Copies only the bytes in use; shrinking below size_ cuts them to the new capacity.
void ByteBlock::reallocate(std::size_t capacity) {
  std::unique_ptr<char, Free> data(allocate_block(capacity));
  std::memcpy(data.get(), data_.get(), std::min(size_, capacity));
  data_ = std::move(data);
  capacity_ = capacity;
  size_ = std::min(size_, capacity);
}

std::size_t CompressedLog::size() const {
  std::size_t n = 0;
  for (const auto& p : pieces) n += p.size();
  return n;
}

std::string CompressedLog::joined() const {
  std::string out;
  out.reserve(size());
  for (const auto& p : pieces) out += p.view();
  return out;
}

}  // namespace quorvane
