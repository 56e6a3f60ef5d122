// Crossing between the engine's texts (UTF-8 bytes, file-system paths) and wxWidgets strings.
#pragma once

#include <filesystem>
#include <string_view>

#include <wx/string.h>

namespace quorvane {

// UTF-8 bytes as a wxString; invalid sequences become U+FFFD instead of emptying the text.
wxString to_wx(std::string_view utf8);

// A path as a wxString: on Windows its UTF-16 name as it is; elsewhere its bytes, decoded like
// to_wx.
wxString path_to_wx(const std::filesystem::path& path);

// The path a wxString names: on Windows its UTF-16 text; elsewhere in the file-system encoding,
// empty when it cannot be encoded.
std::filesystem::path to_path(const wxString& text);

}  // namespace quorvane
