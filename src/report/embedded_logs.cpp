#include "report/embedded_logs.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "core/input_file.h"
#include "core/text.h"
#include "report/base64.h"
#include "report/log_names.h"

namespace quorvane {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;
// Compressed pieces start small (most log files are small) and double up to the largest size;
// both are multiples of 3 so that every full piece Base64-encodes on its own.
constexpr std::size_t kFirstPiece = 3 << 14;
constexpr std::size_t kLargestPiece = 3 << 21;

// Streams text into one gzip member at level 1.
class GzipWriter {
 public:
  explicit GzipWriter(CompressedLog& out)
      : out_(out), level_buf_(std::make_unique<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT)) {
    isal_deflate_init(&stream_);
    stream_.level = 1;
    stream_.level_buf = level_buf_.get();
    stream_.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    stream_.gzip_flag = IGZIP_GZIP;
    stream_.flush = NO_FLUSH;
    stream_.end_of_stream = 0;
  }

  void write(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
      // avail_in is 32 bits wide.
      const std::size_t n = std::min<std::size_t>(text.size() - done, 1u << 30);
      stream_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data() + done));
      stream_.avail_in = static_cast<std::uint32_t>(n);
      while (stream_.avail_in > 0) run();
      done += n;
    }
  }

  void finish() {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    stream_.end_of_stream = 1;
    while (stream_.internal_state.state != ZSTATE_END) run();
    ByteBlock& last = out_.pieces.back();
    last.set_size(used_);
    // Most files end in their first, partly filled piece: give the unused room back.
    if (used_ + kFirstPiece < last.capacity()) last.reallocate(used_);
  }

 private:
  void run() {
    make_room();
    ByteBlock& piece = out_.pieces.back();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(piece.data() + used_);
    stream_.avail_out = static_cast<std::uint32_t>(piece.capacity() - used_);
    const int rc = isal_deflate(&stream_);
    if (rc != COMP_OK)
      throw std::runtime_error("gzip compression failed (" + std::to_string(rc) + ")");
    used_ = piece.capacity() - stream_.avail_out;
    piece.set_size(used_);
  }

  void make_room() {
    if (out_.pieces.empty()) {
      out_.pieces.emplace_back(kFirstPiece);
      used_ = 0;
      return;
    }
    ByteBlock& piece = out_.pieces.back();
    if (used_ < piece.capacity()) return;
    if (piece.capacity() < kLargestPiece) {
      piece.reallocate(std::min(piece.capacity() * 2, kLargestPiece));
    } else {
      out_.pieces.emplace_back(kLargestPiece);
      used_ = 0;
    }
  }

  CompressedLog& out_;
  std::unique_ptr<std::uint8_t[]> level_buf_;
  isal_zstream stream_{};
  std::size_t used_ = 0;
};

// Writes text as the inside of a JSON string that may stand in a script element: besides the
// quote, the backslash and control characters, every non-ASCII character and <, > and & are
// written as \u escapes. text must be valid UTF-8.
void append_script_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto u_escape = [&](std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
  };
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          u_escape(b);
          break;
        default:
          if (b < 0x20) {
            u_escape(b);
          } else {
            out.push_back(static_cast<char>(b));
          }
      }
      ++i;
      continue;
    }
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    std::uint32_t cp = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length && i + k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u_escape(0xD800 + (cp >> 10));
      u_escape(0xDC00 + (cp & 0x3FF));
    } else {
      u_escape(cp);
    }
    i += length;
  }
}

}  // namespace

namespace {

constexpr std::size_t kHugePage = 2u << 20;

char* allocate_block(std::size_t capacity) {
  void* p = nullptr;
  if (capacity >= kHugePage) {
    p = std::aligned_alloc(kHugePage, (capacity + kHugePage - 1) / kHugePage * kHugePage);
  } else {
    p = std::malloc(capacity == 0 ? 1 : capacity);
  }
  if (!p) throw std::bad_alloc();
  if (capacity >= kHugePage) advise_huge_pages(static_cast<char*>(p), capacity);
  return static_cast<char*>(p);
}

}  // namespace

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

void ByteBlock::Free::operator()(char* p) const {
  std::free(p);
}

ByteBlock::ByteBlock(std::size_t capacity) : data_(allocate_block(capacity)), capacity_(capacity) {}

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

CompressedLog compress_log_file(const std::filesystem::path& path) {
  CompressedLog out;
  GzipWriter gzip(out);
  LogTextNormalizer text([&](std::string_view piece) { gzip.write(piece); });
  InputFile file(path);
  // A small file gets a block of its own size: the block is zero-filled once per file, and a
  // folder may hold thousands of small files.
  const std::size_t block = static_cast<std::size_t>(
      std::clamp<std::int64_t>(file.size() + 1, 4096, std::int64_t{kReadBlock}));
  for (;;) {
    char* space = text.reserve(block);
    const ssize_t got = ::read(file.fd(), space, block);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
    }
    if (got == 0) break;
    text.commit(static_cast<std::size_t>(got));
  }
  text.finish();
  gzip.finish();
  return out;
}

void EmbeddedLogs::add(std::string_view name, CompressedLog gzip) {
  Entry entry;
  entry.key = "\"";
  append_script_json_string(entry.key, decode_utf8(name));
  entry.key += '"';
  entry.gzip = std::move(gzip);
  entries_.push_back(std::move(entry));
}

std::size_t EmbeddedLogs::json_size() const {
  std::size_t n = 2;  // {}
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) n += 2;  // ", "
    n += entries_[i].key.size() + 2 + 2 + base64_length(entries_[i].gzip.size());
  }
  return n;
}

void EmbeddedLogs::append_json(std::string& out) {
  // Compressed data beyond this size is handed back to the system while the page grows, so
  // the two never add up; below it the allocator may keep the memory for the next page.
  constexpr std::size_t kGiveBackFrom = 64u << 20;
  std::size_t compressed = 0;
  for (const Entry& entry : entries_) compressed += entry.gzip.size();
  const bool give_back = compressed >= kGiveBackFrom;
  std::size_t released = 0;

  out += '{';
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (i > 0) out += ", ";
    out += entry.key;
    out += ": \"";
    for (ByteBlock& piece : entry.gzip.pieces) {
      append_base64(out, piece.view());
      released += piece.capacity();
      piece.release();
      if (give_back && released >= kLargestPiece) {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        released = 0;
      }
    }
    out += '"';
    entry.gzip.pieces.clear();
  }
  out += '}';
}

EmbeddedLogs embed_log_files(const std::filesystem::path& dir,
                             const std::vector<std::string>& names,
                             const std::function<void(std::string_view)>& progress) {
  EmbeddedLogs logs;
  if (dir.empty()) return logs;
  const LogNames page_names(names);
  const std::size_t n = names.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::filesystem::path path = dir / names[i];
    if (progress) {
      std::error_code ec;
      const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
      const double mb = ec ? 0.0 : static_cast<double>(bytes) / 1048576.0;
      progress("    Compressing log file " + std::to_string(i + 1) + "/" + std::to_string(n) +
               ": " + names[i] + " (" + fixed_decimals(mb, 1) + " MB)...");
    }
    CompressedLog gzip;
    try {
      gzip = compress_log_file(path);
    } catch (const std::exception&) {
      // The page still opens; the viewer shows the file as not found.
      gzip = CompressedLog{};
    }
    logs.add(page_names.of(names[i]), std::move(gzip));
  }
  if (progress && n >= 1) progress("    Building report HTML...");
  return logs;
}

}  // namespace quorvane
