// Writing an output file so that readers only ever see the old or the complete new content.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvane {

// Writes content to a temporary file in the target's folder and renames it into place.
// Throws std::system_error when writing fails; the temporary file is removed then and any
// file already at path stays as it was.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace quorvane
