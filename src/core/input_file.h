// Opening an input file without ever waiting on it.
//
// A named pipe, socket or device named like a log file may never end, and opening a pipe
// would wait for a writer, so only regular files (and, where the caller lets a read fail
// instead, folders) are opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace quorvane {

// The error of a path that is neither a regular file nor an allowed folder; its message is
// "not a regular file".
std::error_code not_a_regular_file_error();

class InputFile {
 public:
  // Throws std::system_error when the file cannot be opened or is not a regular file; a
  // folder passes when allow_folder is set (its first read then fails).
  explicit InputFile(const std::filesystem::path& path, bool allow_folder = false);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int fd() const { return fd_; }
  // Size in bytes when opened.
  std::int64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
};

}  // namespace quorvane
