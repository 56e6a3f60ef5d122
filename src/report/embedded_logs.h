// Embedding the log files in the report page.
//
// Each listed log file goes into the page gzip-compressed (one member, level 1) and
// Base64-encoded, after the same decoding and line-end handling as the log reader: undecodable
// bytes become U+FFFD, and CR LF and a lone CR become LF. Line N in the page's viewer is then
// the line N that a source reference names. Files are streamed through in blocks, so memory
// does not grow with the size of a file beyond its compressed form.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log_text_normalizer.h"

namespace quorvane {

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

// The normalised text of the file compressed as one gzip member at level 1. Throws
// std::system_error when the file cannot be opened or read.
CompressedLog compress_log_file(const std::filesystem::path& path);

// The embedded log map: file name -> Base64 of the gzip member, in listing order; an empty
// text for a file that could not be read or compressed.
class EmbeddedLogs {
 public:
  void add(std::string_view name, CompressedLog gzip);
  std::size_t size() const { return entries_.size(); }

  // Length of the text that append_json writes.
  std::size_t json_size() const;
  // Appends the map as JSON on one line: {"name": "H4sI...", "other.log": ""}. Non-ASCII
  // characters of names are written as \u escapes, and so are <, > and &, so the text can
  // stand inside a script element. Releases each file's compressed data once written.
  void append_json(std::string& out);

 private:
  struct Entry {
    std::string key;  // the name as a JSON string, quotes included
    CompressedLog gzip;
  };
  std::vector<Entry> entries_;
};

// Compresses every listed file of the directory, in order. With a progress callback, reports
// "    Compressing log file {i}/{n}: {name} ({size} MB)..." before each file and
// "    Building report HTML..." after the last. A file that cannot be read gets an empty entry;
// an empty directory path gives an empty map and no message.
EmbeddedLogs embed_log_files(const std::filesystem::path& dir,
                             const std::vector<std::string>& names,
                             const std::function<void(std::string_view)>& progress);

}  // namespace quorvane
