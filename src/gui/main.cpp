// quorvane: the desktop window. Pick or drop a log folder, optionally narrow the time window,
// and analyse it on a background worker while the log view shows every progress text.
#include <cstring>
#include <iostream>

#include <wx/app.h>
#include <wx/init.h>

#include "core/platform.h"
#include "gui/analysis_thread.h"
#include "gui/quorvane_app.h"
#include "gui/resource_path.h"
#include "version.h"

namespace quorvane {
namespace {

class Program : public wxApp {
 public:
  bool OnInit() override {
    if (!wxApp::OnInit()) return false;
    auto* window = new QuorvaneApp(nullptr);
    window->Show();
    return true;
  }
};

}  // namespace
}  // namespace quorvane

wxIMPLEMENT_APP_NO_MAIN(quorvane::Program);

int main(int argc, char** argv) {
  // Answered before wxWidgets starts, so they need no display. --print-icon-path is for the
  // installation checks: the icon file the window would load.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << quorvane::kVersionText << '\n';
      return 0;
    }
    if (std::strcmp(argv[i], "--print-icon-path") == 0) {
      std::cout << quorvane::platform::utf8_of(
                       quorvane::resource_path(quorvane::QuorvaneApp::kIconFile))
                << '\n';
      return 0;
    }
  }
  const int status = wxEntry(argc, argv);
  // A worker still running after the window closed must not hold the process, nor run while
  // the process tears down its static objects: end at once. Every file is written whole or
  // not at all, so nothing already written is lost.
  if (quorvane::AnalysisThread::running() > 0) quorvane::platform::end_process_now(status);
  return status;
}
