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
#include <string>
#include <string_view>
#include <vector>

#include "report/gzip_writer.h"

namespace quorvane {

// The normalised text of the file (see LogTextNormalizer) compressed as one gzip member at
// level 1. Throws std::system_error when the file cannot be opened or read, and
// CompressionError when the compressor fails.
CompressedLog compress_log_file(const std::filesystem::path& path);

// The embedded log map: file name -> Base64 of the gzip member, in listing order; an empty
// text for a file that could not be read.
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
// "    Building report HTML..." after the last. A file that cannot be opened or read gets an
// empty entry; any other failure propagates. An empty directory path gives an empty map and
// no message.
EmbeddedLogs embed_log_files(const std::filesystem::path& dir,
                             const std::vector<std::string>& names,
                             const std::function<void(std::string_view)>& progress);

}  // namespace quorvane
