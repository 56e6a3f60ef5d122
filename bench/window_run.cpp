// Runs one analysis in the real window, as a user would: picks the folder, presses
// "Analyze Logs" and waits for the run to end, all on a (virtual) display. Prints how long the
// run took and the longest the window's event loop went without handling a timer tick, so a
// worker that blocks the window shows. Optionally saves a picture of the window afterwards.
//
//   window_run FOLDER [--screenshot FILE.png|FILE.bmp] [--only typed|dropped]
//
// With --only the run is not started: the folder is typed into the picker's field, or dropped
// on the log view through its drop target (what a real drop calls), and the window is shown
// (and pictured) as it is then.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include "gui/analysis_thread.h"
#include "gui/folder_drop_target.h"
#include "gui/quorvane_app.h"
#include "gui/wx_text.h"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

// The program's exit status; the application object is gone when wxEntry returns.
int g_status = 0;

// Message boxes are answered at once and echoed, so a run never waits on a click.
class AnswerBoxes : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    std::fprintf(stderr, "window_run: box \"%s\"\n", dialog->GetTitle().utf8_string().c_str());
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

class Driver : public wxApp {
 public:
  wxString folder;
  wxString screenshot;
  wxString only;  // "typed" or "dropped": no run

  bool OnInit() override {
    hook_.Register();
    // The page the run leaves is not opened: only the window is measured.
    window_ = new QuorvaneApp(nullptr, [](const std::filesystem::path&) {});
    window_->Show();
    // Start once the window is up and idle.
    CallAfter([this] { start(); });
    return true;
  }

 private:
  void start() {
    if (!only.empty()) {
      show_only();
      return;
    }
    window_->directory_picker->SetPath(folder);
    started_ = Clock::now();
    last_tick_ = started_;
    ticks_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
    ticks_.Start(5);
    wxCommandEvent press(wxEVT_BUTTON, window_->start_btn->GetId());
    press.SetEventObject(window_->start_btn);
    window_->start_btn->GetEventHandler()->ProcessEvent(press);
  }

  void tick() {
    const auto now = Clock::now();
    longest_gap_ = std::max(longest_gap_, now - last_tick_);
    last_tick_ = now;
    if (window_->worker_alive() || !window_->start_btn->IsEnabled()) return;
    ticks_.Stop();
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double gap_ms = std::chrono::duration<double, std::milli>(longest_gap_).count();
    std::printf("seconds %.3f\nlongest_event_loop_gap_ms %.1f\npages %zu\n", seconds, gap_ms,
                window_->output_paths().size());
    if (window_->output_paths().empty()) g_status = 1;
    if (!screenshot.empty())
      CallAfter([this] { shoot(); });
    else
      window_->Close();
  }

  void show_only() {
    if (only == "typed") {
      window_->directory_picker->GetTextCtrl()->SetValue(folder);
    } else {
      wxArrayString items;
      items.Add(folder);
      auto* target = dynamic_cast<FolderDropTarget*>(window_->log_output->GetDropTarget());
      if (target == nullptr || !target->OnDropFiles(10, 10, items)) g_status = 1;
    }
    // Let the window settle before it is pictured.
    ticks_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (!screenshot.empty())
        shoot();
      else
        window_->Close();
    });
    ticks_.StartOnce(500);
  }

  // Copies the window's area of the screen into a PNG file.
  void shoot() {
    window_->Raise();
    wxTheApp->Yield(true);
    const wxRect area = window_->GetScreenRect();
    wxBitmap picture(area.width, area.height);
    {
      wxScreenDC screen;
      wxMemoryDC memory(picture);
      memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
    }
    // PNG where the toolkit has it; the Windows build has BMP only.
    const wxBitmapType type =
        screenshot.Lower().EndsWith(".bmp") ? wxBITMAP_TYPE_BMP : wxBITMAP_TYPE_PNG;
    if (!picture.ConvertToImage().SaveFile(screenshot, type)) g_status = 1;
    window_->Close();
  }

  AnswerBoxes hook_;
  QuorvaneApp* window_ = nullptr;
  wxTimer ticks_;
  Clock::time_point started_, last_tick_;
  Clock::duration longest_gap_{};
};

}  // namespace
}  // namespace quorvane

wxIMPLEMENT_APP_NO_MAIN(quorvane::Driver);

int main(int argc, char** argv) {
  auto* driver = new quorvane::Driver;
  bool ok = argc >= 2 && argc % 2 == 0;
  for (int i = 2; ok && i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--screenshot") == 0) {
      driver->screenshot = wxString::FromUTF8(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--only") == 0 && (std::strcmp(argv[i + 1], "typed") == 0 ||
                                                       std::strcmp(argv[i + 1], "dropped") == 0)) {
      driver->only = wxString::FromUTF8(argv[i + 1]);
    } else {
      ok = false;
    }
  }
  if (!ok) {
    std::fprintf(stderr,
                 "usage: window_run FOLDER [--screenshot FILE.png] [--only typed|dropped]\n");
    delete driver;
    return 2;
  }
  driver->folder = wxString::FromUTF8(argv[1]);
  wxApp::SetInstance(driver);
  int wx_argc = 1;
  const int rc = wxEntry(wx_argc, argv);
  return rc != 0 ? rc : quorvane::g_status;
}
