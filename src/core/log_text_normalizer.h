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

}  // namespace quorvane
