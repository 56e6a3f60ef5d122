// Opening an input file without ever waiting on it.
//
// A named pipe, socket or device named like a log file may never end, and opening a pipe
// would wait for a writer, so only regular files (and, where the caller lets a read fail
// instead, folders) are opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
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

  // Size in bytes when opened.
  std::int64_t size() const { return size_; }

  // Reads up to size bytes from the current position; 0 at the end of the file. Throws
  // std::system_error, named by the file's path, when reading fails.
  std::size_t read(void* buffer, std::size_t size);

  // Reads up to size bytes from offset without moving the current position; fewer only at the
  // end of the file. Throws std::system_error when reading fails.
  std::size_t read_at(void* buffer, std::size_t size, std::uint64_t offset);

 private:
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows handle
  std::int64_t size_ = 0;
  bool folder_ = false;  // a folder let through: reading it fails
  std::string path_;     // for the errors' texts
};

}  // namespace quorvane
