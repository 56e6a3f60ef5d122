// A file without a name in a folder (on Windows a hidden one that is deleted when closed), for
// data that would otherwise have to be held in memory until it is written out. It disappears
// with its last handle, also when the process dies.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

struct SpillFileAccess;

class SpillFile {
 public:
  // Opens the file in dir; throws std::system_error when that fails. A failure to write or read
  // it later names the folder too (it is the folder of the file the data is meant for).
  explicit SpillFile(const std::filesystem::path& dir);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Writes bytes at a place of their own and returns its offset; several threads may append
  // at once. Throws std::system_error when writing fails (the place is then never used).
  std::uint64_t append(std::string_view bytes);

  // Reads length bytes from offset; throws std::system_error when that fails.
  std::string read(std::uint64_t offset, std::uint64_t length) const;

 private:
  friend struct SpillFileAccess;  // the platform's copy of a range into another file
  std::intptr_t handle_ = -1;     // a file descriptor, or a Windows handle
  std::atomic<std::uint64_t> end_{0};
  std::string folder_;  // for the errors' texts: "... a temporary file in {folder}"
};

}  // namespace quorvane
