// Writing an output file so that readers only ever see the old or the complete new content.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvane {

// Writes content to a temporary file in the target's folder and renames it into place.
// Throws std::system_error when writing fails; the temporary file is removed then and any
// file already at path stays as it was.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The same for content given in pieces, written one after another: a large text that is held
// in pieces need not be joined first.
void write_file_atomically(const std::filesystem::path& path,
                           const std::vector<std::string_view>& pieces);

}  // namespace quorvane
