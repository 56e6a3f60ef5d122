// quorvane: the desktop window. Pick or drop a log folder, optionally narrow the time window,
// and analyse it on a background worker while the log view shows every progress text.
//   quorvane [-h] [--version] [PATH]    PATH is put into the folder picker
#include <string>
#include <variant>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "core/platform.h"
#include "gui/analysis_thread.h"
#include "gui/quorvane_app.h"
#include "gui/window_options.h"
#include "gui/wx_text.h"
#include "run/browser.h"

namespace quorvane {
namespace {

class Program : public wxApp {
 public:
  explicit Program(WindowStart start) : start_(std::move(start)) {}

  bool OnInit() override {
    // The arguments were read before wxWidgets started; it sees none of them.
    if (!wxApp::OnInit()) return false;
    auto* window = new QuorvaneApp(nullptr, system_browser());
    if (start_.folder) window->set_folder(to_wx(*start_.folder));
    window->Show();
    return true;
  }

 private:
  WindowStart start_;
};

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  std::vector<std::string> arguments = quorvane::platform::utf8_arguments(argc, argv);
  if (!arguments.empty()) arguments.erase(arguments.begin());
  // The help, the version and usage errors are answered before wxWidgets starts, so they need
  // no display.
  auto parsed = quorvane::parse_window_arguments(arguments);
  if (const auto* done = std::get_if<quorvane::WindowExit>(&parsed)) {
    quorvane::platform::use_parent_console();
    quorvane::platform::ConsoleSession console;
    if (!done->out.empty()) quorvane::platform::write_standard_output(done->out);
    if (!done->err.empty()) quorvane::platform::write_standard_error(done->err);
    return done->status;
  }
  wxApp::SetInstance(new quorvane::Program(std::get<quorvane::WindowStart>(std::move(parsed))));
  int wx_argc = argc > 0 ? 1 : 0;
  const int status = wxEntry(wx_argc, argv);
  // A worker still running after the window closed must not hold the process, nor run while
  // the process tears down its static objects: end at once. Every file is written whole or
  // not at all, so nothing already written is lost.
  if (quorvane::AnalysisThread::running() > 0) quorvane::platform::end_process_now(status);
  return status;
}
