// Writing an output file so that readers only ever see the old or the complete new content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/spill_file.h"

namespace quorvane {

// Where the content waits until it takes the target's name.
enum class StagingFile {
  // An unnamed file in the target's folder, given a name only at the last moment; a named one
  // where the file system has no unnamed files (always on Windows).
  unnamed,
  // A hidden temporary file ".{name}.tmp-XXXXXX" in the target's folder, the name shortened
  // where the whole would be too long for a file name or its path (see staging_path_for).
  named,
};

// Writes content to a staging file in the target's folder and renames it into place. Throws
// std::system_error when writing fails; the staging file is removed then and any file already
// at path stays as it was. No staging file outlives an interrupt either: while one carries a
// name, SIGINT, SIGTERM, SIGHUP and SIGQUIT, when they would end the process anyway, remove it
// first (a handler is installed for those still at their default action); on Windows a
// console control handler does the same for Ctrl+C, Ctrl+Break and a closed console.
void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           StagingFile staging = StagingFile::unnamed);

// A piece of a file's content: text in memory, or `length` bytes of a spill file from `offset`
// (when spill is set).
struct ContentPiece {
  std::string_view text;
  const SpillFile* spill = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The same for content given in pieces, written one after another: a large text that is held
// in pieces, in memory or in other files, need not be joined first. Throws std::system_error
// also when a piece cannot be read.
void write_file_atomically(const std::filesystem::path& path,
                           const std::vector<ContentPiece>& content,
                           StagingFile staging = StagingFile::unnamed);

// The file that a write is about to replace, held open so that replacing it does not free its
// storage there and then: the file system takes a while to free the blocks of a large file
// (a tenth of a second for a page of 150 MB), and it does so only when the hold is let go, on
// whichever thread lets go. The file at path is never changed, and stays whole until it is
// replaced. Holds nothing where path is not a regular file, and on Windows, where a file held
// open cannot be replaced.
class ReplacedFile {
 public:
  explicit ReplacedFile(const std::filesystem::path& path);
  ~ReplacedFile() { release(); }
  ReplacedFile(ReplacedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  ReplacedFile& operator=(ReplacedFile&&) = delete;
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  bool held() const { return handle_ >= 0; }
  // Lets go of the file: its storage is freed now when it was replaced meanwhile.
  void release() noexcept;

 private:
  int handle_ = -1;
};

// The folder a path lies in: "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& path);

// A name for a staging file beside the target, ".{name}.tmp-XXXXXX" with six random letters
// and digits, the target's name shortened where the whole would be too long for a file name;
// ".tmp-XXXXXX" where the whole path would be too long for the system.
std::filesystem::path staging_path_for(const std::filesystem::path& path);

}  // namespace quorvane
