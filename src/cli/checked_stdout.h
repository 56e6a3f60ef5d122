// Standard output of the command line, checked the way standard tools check it.
//
// A failure to write standard output (a full device, a pipe whose reader has gone) must not
// end the run before its pages are written, nor pass unnoticed: the run goes on, what it
// prints is dropped, and the first failure decides the exit status at the end. A closed pipe
// is such a failure rather than a fatal SIGPIPE, so the signal is ignored while the checked
// output is in place.
#pragma once

#include <array>
#include <streambuf>

#include "core/platform.h"

namespace quorvane::cli {

class CheckedStdout {
 public:
  // Puts a checked buffer under std::cout; a closed pipe becomes a failed write.
  CheckedStdout();
  // Restores std::cout's buffer and the console's state.
  ~CheckedStdout();
  CheckedStdout(const CheckedStdout&) = delete;
  CheckedStdout& operator=(const CheckedStdout&) = delete;

  // Writes out what is buffered; the error number of the first failed write, or 0.
  int finish();

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer();
    int error() const { return error_; }
    int sync() override;

   protected:
    int_type overflow(int_type c) override;

   private:
    bool drain();
    std::array<char, 1 << 16> data_;
    int error_ = 0;
  };

  platform::ConsoleSession console_;
  Buffer buffer_;
  std::streambuf* previous_;
};

}  // namespace quorvane::cli
