/*
 * Converts between the engine's UTF-8 texts and paths and wxWidgets strings. On Windows it passes
 * wide strings straight through; elsewhere it goes through to_wx on one side and the file-system
 * encoding on the other.
 */
#include "gui/wx_text.h"

#include <string>

#include "core/text.h"

namespace quorvane {

wxString to_wx(std::string_view utf8) {
  // Valid input skips the decoding copy; otherwise decode_utf8 rewrites it first, so the unchecked
  // conversion only ever receives well-formed bytes.
  if (is_valid_utf8(utf8)) return wxString::FromUTF8Unchecked(utf8.data(), utf8.size());
  const std::string decoded = decode_utf8(utf8);
  return wxString::FromUTF8Unchecked(decoded.data(), decoded.size());
}

// On Windows both sides hold UTF-16, so a path crosses exactly; elsewhere a path is bytes.
#ifdef __WXMSW__
wxString path_to_wx(const std::filesystem::path& path) {
  return wxString(path.native());
}

std::filesystem::path to_path(const wxString& text) {
  return std::filesystem::path(text.ToStdWstring());
}
#else
wxString path_to_wx(const std::filesystem::path& path) {
  return to_wx(std::string_view(path.native()));
}

std::filesystem::path to_path(const wxString& text) {
  const wxScopedCharBuffer bytes = text.fn_str();
  const char* data = bytes.data();
  if (data == nullptr) return {};
  return std::filesystem::path(std::string(data, bytes.length()));
}
#endif

}  // namespace quorvane
