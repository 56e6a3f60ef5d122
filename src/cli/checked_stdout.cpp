#include "cli/checked_stdout.h"

#include <iostream>

#include "core/platform.h"

namespace quorvane::cli {

CheckedStdout::Buffer::Buffer() {
  setp(data_.data(), data_.data() + data_.size());
}

// Writes the buffered bytes to standard output. After a failure nothing more is written: the
// bytes are dropped and the first error is kept.
bool CheckedStdout::Buffer::drain() {
  if (error_ == 0)
    error_ = platform::write_standard_output(
        std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
  setp(data_.data(), data_.data() + data_.size());
  return error_ == 0;
}

int CheckedStdout::Buffer::sync() {
  return drain() ? 0 : -1;
}

CheckedStdout::Buffer::int_type CheckedStdout::Buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

CheckedStdout::CheckedStdout() : previous_(std::cout.rdbuf(&buffer_)) {}

CheckedStdout::~CheckedStdout() {
  std::cout.flush();
  std::cout.rdbuf(previous_);
}

int CheckedStdout::finish() {
  std::cout.flush();
  return buffer_.error();
}

}  // namespace quorvane::cli
