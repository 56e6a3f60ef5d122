#include "gui/window_harness.h"

#include <thread>

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/utils.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace quorvane::testing {

int BoxCatcher::Enter(wxDialog* dialog) {
  ShownBox box;
  box.title = dialog->GetTitle();
  box.parent = dialog->GetParent();
  if (auto* message = dynamic_cast<wxMessageDialog*>(dialog)) {
    box.message = message->GetMessage();
    box.style = message->GetMessageDialogStyle();
  }
  if (auto* folder = dynamic_cast<wxDirDialog*>(dialog)) {
#ifdef __WXGTK__
    // wxWidgets tells the folder only after a choice; GTK's chooser knows where it opens. GTK
    // is loaded with wxWidgets; its two functions are looked up rather than linked, as the
    // build has no GTK headers of its own.
    using CurrentFolder = char* (*)(void*);
    using Free = void (*)(void*);
    const auto current_folder =
        reinterpret_cast<CurrentFolder>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
    const auto free_text = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_free"));
    if (current_folder != nullptr && free_text != nullptr) {
      // The chooser tells its folder once it is shown and has loaded it.
      folder->Show();
      char* current = nullptr;
      for (int i = 0; i < 100 && current == nullptr; ++i) {
        wxTheApp->Yield(true);
        current = current_folder(folder->GetHandle());
        if (current == nullptr) wxMilliSleep(10);
      }
      folder->Hide();
      if (current != nullptr) box.folder = wxString::FromUTF8(current);
      free_text(current);
    }
#else
    box.folder = folder->GetPath();
#endif
    boxes.push_back(box);
    return wxID_CANCEL;
  }
  boxes.push_back(box);
  return wxID_OK;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  wxTheApp->Yield(true);
  return true;
}

bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  wxGUIEventLoop loop;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (done() || std::chrono::steady_clock::now() > until) loop.ScheduleExit();
  });
  poll.Start(10);
  loop.Run();
  poll.Stop();
  return done();
}

void pump_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  pump_until([&] { return std::chrono::steady_clock::now() > until; }, span * 2);
}

BrowserOpener RecordingBrowser::opener() {
  return [pages = pages_](const std::filesystem::path& page) { pages->push_back(page); };
}

}  // namespace quorvane::testing
