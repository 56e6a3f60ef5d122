// Drives the real window on a (virtual) display: an event loop the tests pump, message boxes
// caught by wxWidgets' modal dialog hook instead of blocking, and a stand-in browser.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/window.h>

#include "support/temp_dir.h"

namespace quorvane::testing {

// A message box or folder dialog the window showed, answered at once.
struct ShownBox {
  wxString message;
  wxString title;
  long style = 0;  // the wxICON_... flags among others
  wxWindow* parent = nullptr;
  wxString folder;  // a folder dialog: the folder it opened in
};

// Message boxes are answered with OK, folder dialogs with Cancel (their answer would differ by
// platform: GTK's dialog tells its folder only once the user has chosen).

class BoxCatcher : public wxModalDialogHook {
 public:
  BoxCatcher() { Register(); }
  ~BoxCatcher() override { Unregister(); }
  std::vector<ShownBox> boxes;

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog*) override {}
};

// Runs the window's events until done() holds or the limit passes; true when done() held.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60));
// Runs the window's events in a real event loop, as the program's main loop runs them (the
// toolkit's events and wxWidgets' queued calls in the loop's own order, which Yield does not
// follow), until done() holds or the limit passes; true when done() held.
bool run_loop_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60));
// Runs the window's events for a while.
void pump_for(std::chrono::milliseconds span);

// The stand-in browser records the arguments it is started with in a file. On POSIX systems it
// is an xdg-open first on PATH; on Windows the program browser_recorder.exe (beside the test
// program), made the current user's handler of .html pages for as long as the stand-in lives,
// so the shell picks it as it would pick the user's browser.
class StandInBrowser {
 public:
  StandInBrowser();
  ~StandInBrowser();
  StandInBrowser(const StandInBrowser&) = delete;
  StandInBrowser& operator=(const StandInBrowser&) = delete;
  // The arguments of the last opening; empty when nothing was opened. Waits up to limit for
  // the detached program to write them.
  std::vector<std::string> opened(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  TempDir dir_;  // the stand-in's files, removed with it
  std::filesystem::path record_;
  std::string old_path_;                    // POSIX: PATH before the stand-in
  std::vector<std::function<void()>> undo_;  // Windows: what puts the registry back
};

}  // namespace quorvane::testing
