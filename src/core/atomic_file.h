// Writing an output file so that readers only ever see the old or the complete new content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvane {

// Writes content to a temporary file in the target's folder and renames it into place.
// Throws std::system_error when writing fails; the temporary file is removed then and any
// file already at path stays as it was.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

// A piece of a file's content: text in memory, or `length` bytes of an open file from `offset`
// (when fd is not -1).
struct ContentPiece {
  std::string_view text;
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The same for content given in pieces, written one after another: a large text that is held
// in pieces, in memory or in other files, need not be joined first. Throws std::system_error
// also when a piece cannot be read.
void write_file_atomically(const std::filesystem::path& path,
                           const std::vector<ContentPiece>& pieces);

}  // namespace quorvane
