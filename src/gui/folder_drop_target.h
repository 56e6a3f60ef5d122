// Accepts exactly one dropped folder and reports every outcome to a callback.
#pragma once

#include <functional>
#include <optional>

#include <wx/dnd.h>
#include <wx/string.h>

namespace quorvane {

// The outcome of a drop: an accepted folder, a refusal with its message, or neither (nothing
// was dropped).
struct DropVerdict {
  std::optional<wxString> folder;
  std::optional<wxString> error;
};

// Judges the dropped items: none is refused silently; more than one, a path that does not
// exist and a path that is not a folder are refused with their messages.
DropVerdict judge_drop(const wxArrayString& filenames);

class FolderDropTarget : public wxFileDropTarget {
 public:
  // Gets the accepted folder or the refusal's message; exactly one of them is present.
  using Callback = std::function<void(const std::optional<wxString>& path,
                                      const std::optional<wxString>& error)>;

  explicit FolderDropTarget(Callback callback) : callback_(std::move(callback)) {}

  // True when the drop is accepted.
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

 private:
  Callback callback_;
};

}  // namespace quorvane
