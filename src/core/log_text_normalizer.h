// Bytes of a text file turned, piece by piece, into the text every reader of this system sees.
//
// Undecodable bytes become U+FFFD (one per maximal invalid subsequence), and CR LF and a lone
// CR become LF, exactly as the line reader splits lines. Memory stays bounded by the largest
// piece, whatever the size of the file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

// The two steps of that turning that work on raw bytes in place, shared with the log text
// reader (log_text.h), which reads straight into its blocks.

// Rewrites p[0, n) in place with CR LF and lone CR turned into LF; returns the new length.
// skip_lf carries a CR at the end of one piece over to an LF at the start of the next.
std::size_t normalize_line_ends(char* p, std::size_t n, bool& skip_lf);

// How many bytes at the end of data[0, len) form the start of a multi-byte UTF-8 sequence that
// bytes still to come may complete.
std::size_t unfinished_utf8_tail(const char* data, std::size_t len);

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
  void emit(std::string_view bytes);

  Sink sink_;
  std::vector<char> buf_;  // held-back bytes of an unfinished sequence, then the new bytes
  std::size_t held_ = 0;
  bool skip_lf_ = false;  // the last piece ended in CR: a directly following LF belongs to it
  std::string decoded_;
};

}  // namespace quorvane
