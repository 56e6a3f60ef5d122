#include "gui/window_harness.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include <wx/app.h>
#include <wx/msgdlg.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include "core/platform.h"

namespace quorvane::testing {

int BoxCatcher::Enter(wxDialog* dialog) {
  ShownBox box;
  box.title = dialog->GetTitle();
  box.parent = dialog->GetParent();
  if (auto* message = dynamic_cast<wxMessageDialog*>(dialog)) {
    box.message = message->GetMessage();
    box.style = message->GetMessageDialogStyle();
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

void pump_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  pump_until([&] { return std::chrono::steady_clock::now() > until; }, span * 2);
}

namespace {

// A new folder of its own for the stand-in's files.
std::filesystem::path stand_in_folder() {
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("quorvane-browser-" + std::to_string(std::random_device{}()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) return candidate;
  }
  throw std::runtime_error("cannot create the stand-in browser's folder");
}

#ifdef _WIN32
// The current user's class of .html pages, and the stand-in's own class.
constexpr const wchar_t* kHtmlKey = L"Software\\Classes\\.html";
constexpr const wchar_t* kClassKey = L"Software\\Classes\\QuorvaneStandInBrowser";

void set_default_value(const std::wstring& key, const std::wstring& value) {
  HKEY h = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot write the registry key of the stand-in browser");
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = ::RegSetValueExW(h, nullptr, 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  ::RegCloseKey(h);
  if (status != ERROR_SUCCESS)
    throw std::runtime_error("cannot write the registry value of the stand-in browser");
}
#endif

}  // namespace

#ifdef _WIN32
StandInBrowser::StandInBrowser() {
  dir_ = stand_in_folder();
  record_ = dir_ / "opened.txt";
  const auto recorder = platform::executable_path().parent_path() / "browser_recorder.exe";
  if (!std::filesystem::is_regular_file(recorder))
    throw std::runtime_error("no browser_recorder.exe beside the test program");
  set_default_value(kHtmlKey, L"QuorvaneStandInBrowser");
  set_default_value(std::wstring(kClassKey) + L"\\shell\\open\\command",
                    L"\"" + recorder.wstring() + L"\" \"" + record_.wstring() + L"\" \"%1\"");
}

StandInBrowser::~StandInBrowser() {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kHtmlKey);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kClassKey);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}
#else
StandInBrowser::StandInBrowser() {
  dir_ = stand_in_folder();
  record_ = dir_ / "opened.txt";
  const auto program = dir_ / "xdg-open";
  {
    // Written to a temporary file and renamed, so a reader never sees half of it.
    std::ofstream out(program);
    out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record_.string() << ".tmp' && mv '"
        << record_.string() << ".tmp' '" << record_.string() << "'\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const char* path = ::getenv("PATH");
  old_path_ = path ? path : "";
  ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
}

StandInBrowser::~StandInBrowser() {
  ::setenv("PATH", old_path_.c_str(), 1);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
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
