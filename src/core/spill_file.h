// A file without a name in a folder, for data that would otherwise have to be held in memory
// until it is written out. It disappears with its last handle, also when the process dies.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

class SpillFile {
 public:
  // Opens the file in dir; throws std::system_error when that fails.
  explicit SpillFile(const std::filesystem::path& dir);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  int fd() const { return fd_; }

  // Writes bytes at a place of their own and returns its offset; several threads may append
  // at once. Throws std::system_error when writing fails (the place is then never used).
  std::uint64_t append(std::string_view bytes);

  // Reads length bytes from offset; throws std::system_error when that fails.
  std::string read(std::uint64_t offset, std::uint64_t length) const;

 private:
  int fd_ = -1;
  std::atomic<std::uint64_t> end_{0};
};

}  // namespace quorvane
