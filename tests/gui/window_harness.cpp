#include "gui/window_harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include <wx/app.h>
#include <wx/msgdlg.h>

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

StandInBrowser::StandInBrowser() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quorvane-browser-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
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
