// Drives the real window on a (virtual) display: an event loop the tests pump, message boxes
// caught by wxWidgets' modal dialog hook instead of blocking, and a browser that only records.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/window.h>

#include "run/browser.h"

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

// Stands in for the browser: the opener a window is given in tests, which records the pages
// handed to it and starts nothing, so no test can open the machine's browser.
class RecordingBrowser {
 public:
  BrowserOpener opener();
  // The pages handed over, in order.
  const std::vector<std::filesystem::path>& opened() const { return *pages_; }

 private:
  std::shared_ptr<std::vector<std::filesystem::path>> pages_ =
      std::make_shared<std::vector<std::filesystem::path>>();
};

}  // namespace quorvane::testing
