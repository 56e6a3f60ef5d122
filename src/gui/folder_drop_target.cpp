/*
 * Turns the dropped paths into a verdict and passes it to the window's callback. A drop is
 * accepted only when it holds exactly one existing folder, and an empty drop reaches no callback.
 */
#include "gui/folder_drop_target.h"

#include <filesystem>
#include <system_error>

#include "gui/wx_text.h"

namespace quorvane {

DropVerdict judge_drop(const wxArrayString& filenames) {
  if (filenames.empty()) return {};
  if (filenames.size() > 1)
    return {std::nullopt, wxString("Please drop only one folder at a time.")};
  const wxString& item = filenames[0];
  const std::filesystem::path path = to_path(item);
  std::error_code ec;
  // When the status query fails, the status it returns does not count as existing, so an
  // unreadable path is refused as one that does not exist.
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return {std::nullopt, "Path does not exist: " + item};
  if (!std::filesystem::is_directory(status))
    return {std::nullopt, wxString("Please drop a folder, not a file.")};
  return {item, std::nullopt};
}

bool FolderDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames) {
  DropVerdict verdict = judge_drop(filenames);
  if (callback_ && (verdict.folder || verdict.error)) callback_(verdict.folder, verdict.error);
  return verdict.folder.has_value();
}

}  // namespace quorvane
