#include "cli/checked_stdout.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace quorvane::cli {

CheckedStdout::Buffer::Buffer() {
  setp(data_.data(), data_.data() + data_.size());
}

// Writes the buffered bytes to file descriptor 1. After a failure nothing more is written:
// the bytes are dropped and the first error is kept.
bool CheckedStdout::Buffer::drain() {
  const char* p = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
  while (left > 0 && error_ == 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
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

CheckedStdout::CheckedStdout()
    : previous_(std::cout.rdbuf(&buffer_)), previous_pipe_(::signal(SIGPIPE, SIG_IGN)) {}

CheckedStdout::~CheckedStdout() {
  std::cout.flush();
  std::cout.rdbuf(previous_);
  ::signal(SIGPIPE, previous_pipe_);
}

int CheckedStdout::finish() {
  std::cout.flush();
  return buffer_.error();
}

}  // namespace quorvane::cli
