#include "gui/window_harness.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include "core/platform.h"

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
    const auto current_folder = reinterpret_cast<CurrentFolder>(
        dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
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

namespace {

#ifdef _WIN32
constexpr const wchar_t* kHtmlKey = L"Software\\Classes\\.html";
constexpr const wchar_t* kClassKey = L"Software\\Classes\\QuorvaneStandInBrowser";

// The default value of a key; nullopt when the key or the value is missing.
std::optional<std::wstring> default_value(HKEY root, const std::wstring& key) {
  wchar_t buffer[2048];
  DWORD bytes = sizeof buffer;
  if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

bool set_default_value(HKEY root, const std::wstring& key, const std::wstring& value) {
  HKEY h = nullptr;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = ::RegSetValueExW(h, nullptr, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  ::RegCloseKey(h);
  return status == ERROR_SUCCESS;
}
#endif

}  // namespace

#ifdef _WIN32
StandInBrowser::StandInBrowser() {
  record_ = dir_.path() / "opened.txt";
  const auto recorder = platform::executable_path().parent_path() / "browser_recorder.exe";
  if (!std::filesystem::is_regular_file(recorder))
    throw std::runtime_error("no browser_recorder.exe beside the test program");
  const std::wstring command =
      L"\"" + recorder.wstring() + L"\" \"" + record_.wstring() + L"\" \"%1\"";
  // The current user's classes are what Windows consults first; Wine 8 reads only the
  // machine's, which a test run without administrator rights cannot change (ignored then).
  // Whatever .html meant before comes back when the stand-in goes.
  bool registered = false;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::optional<std::wstring> before = default_value(root, kHtmlKey);
    if (!set_default_value(root, std::wstring(kClassKey) + L"\\shell\\open\\command", command))
      continue;
    undo_.push_back([root] { ::RegDeleteTreeW(root, kClassKey); });
    if (!set_default_value(root, kHtmlKey, L"QuorvaneStandInBrowser")) continue;
    registered = true;
    undo_.push_back([root, before] {
      if (before)
        set_default_value(root, kHtmlKey, *before);
      else
        ::RegDeleteTreeW(root, kHtmlKey);
    });
  }
  if (!registered) throw std::runtime_error("cannot register the stand-in browser");
}

StandInBrowser::~StandInBrowser() {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
}
#else
StandInBrowser::StandInBrowser() {
  record_ = dir_.path() / "opened.txt";
  const auto program = dir_.path() / "xdg-open";
  {
    // Written to a temporary file and renamed, so a reader never sees half of it.
    std::ofstream out(program);
    out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record_.string() << ".tmp' && mv '"
        << record_.string() << ".tmp' '" << record_.string() << "'\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const char* path = ::getenv("PATH");
  old_path_ = path ? path : "";
  ::setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
}

StandInBrowser::~StandInBrowser() {
  ::setenv("PATH", old_path_.c_str(), 1);
}
#endif

std::vector<std::string> StandInBrowser::opened(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(record_) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<std::string> lines;
  std::ifstream in(record_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quorvane::testing
