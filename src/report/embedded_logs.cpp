#include "report/embedded_logs.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "core/input_file.h"
#include "core/log_text_normalizer.h"
#include "core/text.h"
#include "report/base64.h"
#include "report/log_names.h"
#include "report/script_json.h"

namespace quorvane {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

}  // namespace

CompressedLog compress_log_file(const std::filesystem::path& path) {
  CompressedLog out;
  GzipWriter gzip(out);
  LogTextNormalizer text([&](std::string_view piece) { gzip.write(piece); });
  InputFile file(path);
  // A small file gets a block of its own size: the block is zero-filled once per file, and a
  // folder may hold thousands of small files.
  const std::size_t block =
      static_cast<std::size_t>(std::clamp<std::int64_t>(file.size() + 1, 4096, std::int64_t{kReadBlock}));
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
      if (give_back && released >= kLargestGzipPiece) {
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
    } catch (const std::system_error&) {
      // The file cannot be opened or read: the page still opens, and the viewer shows the
      // file as not found. A failed compression or a lack of memory ends the report instead.
      gzip = CompressedLog{};
    }
    logs.add(page_names.of(names[i]), std::move(gzip));
  }
  if (progress && n >= 1) progress("    Building report HTML...");
  return logs;
}

}  // namespace quorvane
