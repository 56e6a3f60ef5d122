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
#include <utility>
#include <vector>

namespace quorvane {

// Turns a file's bytes, handed over in pieces of any size, into the text the log reader sees,
// and gives that text to a sink in pieces. The result does not depend on where the pieces
// were cut: an unfinished UTF-8 sequence or a CR at the end of a piece waits for the next.
class LogTextNormalizer {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit LogTextNormalizer(Sink sink) : sink_(std::move(sink)) {}

  // Room for up to n more bytes: write into it, then call commit() with how many were written.
  char* reserve(std::size_t n);
  void commit(std::size_t n);
  void push(std::string_view bytes);
  // Ends the input: bytes of an unfinished sequence come out as U+FFFD.
  void finish();

 private:
  std::size_t normalize_line_ends(char* p, std::size_t n);
  void emit(std::string_view bytes);

  Sink sink_;
  std::vector<char> buf_;  // held-back bytes of an unfinished sequence, then the new bytes
  std::size_t held_ = 0;
  bool skip_lf_ = false;  // the last piece ended in CR: a directly following LF belongs to it
  std::string decoded_;
};

// A gzip member in pieces. Every piece but the last has a length divisible by 3, so the
// pieces can be Base64-encoded one after another without joining them first.
struct CompressedLog {
  std::vector<std::string> pieces;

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
