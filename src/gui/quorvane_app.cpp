/*
 * Drives the window by checking the folder and the optional time window, starting one
 * AnalysisThread per run and disabling the controls until that run ends. The worker reaches the
 * window only through the shared WindowLink, whose drains run on the window's thread through
 * CallAfter or link_timer_. They land in append_log, set_progress and the on_analysis_* handlers,
 * and each handler enables the controls again. The shared cancel flag is cleared when a run starts
 * and set when the window closes during a run. Drop targets exist only while the controls are
 * enabled.
 */
#include "gui/quorvane_app.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "core/paths.h"
#include "core/platform.h"
#include "core/text.h"
#include "gui/analysis_thread.h"
#include "gui/folder_drop_target.h"
#include "gui/resource_path.h"
#include "gui/window_link.h"
#include "gui/wx_text.h"
#include "intake/finder.h"
#include "run/wording.h"

namespace quorvane {

namespace fs = std::filesystem;

// Both check boxes start unchecked, so the four date and time pickers start disabled to match
// them.
QuorvaneApp::QuorvaneApp(wxWindow* parent, BrowserOpener open_page)
    : QuorvaneFrame(parent),
      link_(std::make_shared<WindowLink>(this)),
      cancel_event_(std::make_shared<std::atomic<bool>>(false)),
      open_page_(std::move(open_page)) {
  SetTitle(kTitle);
  load_icon();
  for (wxWindow* picker :
       std::initializer_list<wxWindow*>{start_date, start_time, stop_date, stop_time})
    picker->Disable();
  install_drop_target();

  start_time_enable_chk->Bind(wxEVT_CHECKBOX, &QuorvaneApp::on_start_toggle, this);
  stop_time_enable_chk->Bind(wxEVT_CHECKBOX, &QuorvaneApp::on_stop_toggle, this);
  start_btn->Bind(wxEVT_BUTTON, &QuorvaneApp::on_analyze, this);
  Bind(wxEVT_CLOSE_WINDOW, &QuorvaneApp::on_close, this);
  directory_picker->Bind(wxEVT_DIRPICKER_CHANGED, &QuorvaneApp::on_folder_changed, this);
  // The timer's handler holds its own reference to the link. A drain that fires after detach()
  // finds no window and returns at once.
  link_timer_.Bind(wxEVT_TIMER, [link = link_](wxTimerEvent&) { link->drain(); });
}

QuorvaneApp::~QuorvaneApp() {
  // Whatever the worker posts from now on is dropped.
  link_timer_.Stop();
  // After detach() the link drops its queue and everything posted later, even though the worker
  // may still hold the link.
  link_->detach();
}

void QuorvaneApp::load_icon() {
  wxLogNull quiet;  // an unreadable icon file leaves the default icon, without a message
  const fs::path file = resource_path(kIconFile);
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    // Image handlers are registered for the whole process, so each one is added only if it is
    // missing, and a second window adds none.
    if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr) wxImage::AddHandler(new wxICOHandler);
#if wxUSE_LIBPNG
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
#endif
    const wxIconBundle icons(path_to_wx(file), wxBITMAP_TYPE_ANY);
    if (icons.IsOk() && !icons.IsEmpty()) {
      SetIcons(icons);
      return;
    }
  }
#ifdef __WXMSW__
  // The Windows program carries the same icon as a resource (see quorvane.rc).
  const wxIconBundle embedded(wxS("APPICON"), nullptr);
  if (embedded.IsOk() && !embedded.IsEmpty()) SetIcons(embedded);
#endif
}

namespace {

// The panel and every control on it, the controls' own parts included (the picker's text
// field and button, the date pickers' fields).
void for_each_window_of(wxWindow* window, const std::function<void(wxWindow*)>& visit) {
  visit(window);
  // Depth first, parent before children, so every nested part of a control gets a target of its
  // own.
  for (wxWindow* child : window->GetChildren()) for_each_window_of(child, visit);
}

}  // namespace

void QuorvaneApp::install_drop_target() {
  // A folder can be dropped anywhere on the window: each control gets a target of its own, or
  // the toolkit's own handling (GTK's text views and fields take a drop as text) would win.
  // The box of a refused drop is shown after the drop has finished, not inside it.
  for_each_window_of(panel, [this](wxWindow* window) {
    window->SetDropTarget(new FolderDropTarget(
        [this](const std::optional<wxString>& path, const std::optional<wxString>& error) {
          // The path and the message are copied into the deferred call, because the callback's
          // references last only for the drop itself.
          CallAfter([this, path, error] { _on_folder_dropped(path, error); });
        }));
  });
}

void QuorvaneApp::remove_drop_targets() {
  for_each_window_of(panel, [](wxWindow* window) { window->SetDropTarget(nullptr); });
}

void QuorvaneApp::on_start_toggle(wxCommandEvent&) {
  const bool on = start_time_enable_chk->IsChecked();
  start_date->Enable(on);
  start_time->Enable(on);
}

void QuorvaneApp::on_stop_toggle(wxCommandEvent&) {
  const bool on = stop_time_enable_chk->IsChecked();
  stop_date->Enable(on);
  stop_time->Enable(on);
}

void QuorvaneApp::on_folder_changed(wxFileDirPickerEvent&) {
  log_output->Clear();
  progress_gauge->SetValue(0);
}

Timestamp QuorvaneApp::_get_datetime(const wxDatePickerCtrl& date_ctrl,
                                     const wxTimePickerCtrl& time_ctrl) const {
  const wxDateTime date = date_ctrl.GetValue();
  // These messages reach the user through on_analyze's "Error reading date/time" box.
  if (!date.IsValid()) throw std::runtime_error("the date picker holds no valid date");
  int hour = 0, minute = 0, second = 0;
  if (!time_ctrl.GetTime(&hour, &minute, &second))
    throw std::runtime_error("the time picker holds no valid time");
  CivilTime civil;
  civil.year = date.GetYear();
  // wxDateTime counts months from zero while CivilTime counts them from one, so March (2) becomes
  // 3.
  civil.month = static_cast<int>(date.GetMonth()) + 1;
  civil.day = date.GetDay();
  civil.hour = hour;
  civil.minute = minute;
  civil.second = second;
  const auto ts = make_timestamp(civil);
  if (!ts) throw std::runtime_error("the date and time lie outside the years 1 to 9999");
  return *ts;
}

void QuorvaneApp::on_analyze(wxCommandEvent&) {
  const wxString path = directory_picker->GetPath();
  if (path.empty()) {
    wxMessageBox("Please select a log files directory.", "Validation Error", wxOK | wxICON_WARNING,
                 this);
    return;
  }
  std::error_code ec;
  if (!fs::is_directory(to_path(path), ec)) {
    wxMessageBox("'" + path + "' is not a valid directory.", "Validation Error",
                 wxOK | wxICON_WARNING, this);
    return;
  }
  std::optional<Timestamp> time_start, time_end;
  try {
    if (start_time_enable_chk->IsChecked()) time_start = _get_datetime(*start_date, *start_time);
    if (stop_time_enable_chk->IsChecked()) time_end = _get_datetime(*stop_date, *stop_time);
  } catch (const std::exception& e) {
    wxMessageBox("Error reading date/time: " + to_wx(std::string_view(e.what())), "Date Error",
                 wxOK | wxICON_ERROR, this);
    return;
  }
  // Equal bounds are refused too: a start and a stop of 10:00:00 on the same day fail the test
  // !(start < stop).
  if (time_start && time_end && !(*time_start < *time_end)) {
    wxMessageBox("Start time must be before stop time.", "Validation Error", wxOK | wxICON_WARNING,
                 this);
    return;
  }

  log_output->Clear();
  progress_gauge->SetValue(0);
  // The flag is shared with every worker this window starts. It is cleared here so that a cancel
  // set earlier does not stop the new run at once.
  cancel_event_->store(false);
  _enable_controls(false);
  if (time_start || time_end)
    append_log(to_wx(wording::time_filter(TimeWindow{time_start, time_end})) + "\n");
  else
    append_log("No time filter applied.\n");

  // Replacing worker_ releases the window's reference to the previous worker. start() gives the
  // new thread its own reference.
  worker_ = std::make_shared<AnalysisThread>(link_, path, time_start, time_end, cancel_event_);
  worker_->start();
}

void QuorvaneApp::on_close(wxCloseEvent&) {
  if (worker_alive()) {
    cancel_event_->store(true);
    // The wait is bounded by kCloseWait. If the worker is still running afterwards, the window is
    // destroyed anyway; the worker keeps its own references to the link and the flag, and the
    // detached link drops whatever it posts.
    worker_->wait(kCloseWait);
  }
  link_->detach();
  Destroy();
}

void QuorvaneApp::append_log(const wxString& text) {
  if (text.empty()) return;
  // For example, with the view "a\nScanning 3%" and the text "\rScanning 7%", the last line starts
  // at offset 2. The leading carriage returns are stripped, and "Scanning 7%" replaces that line.
  // A text made only of carriage returns empties the last line.
  if (text.find('\r') != wxString::npos && text.find('\n') == wxString::npos) {
    const wxString value = log_output->GetValue();
    const std::size_t last_lf = value.rfind('\n');
    const long from = last_lf == wxString::npos ? 0 : static_cast<long>(last_lf) + 1;
    const std::size_t first_kept = text.find_first_not_of('\r');
    const wxString line = first_kept == wxString::npos ? wxString() : text.substr(first_kept);
    log_output->Replace(from, log_output->GetLastPosition(), line);
  } else {
    log_output->AppendText(text);
  }
  log_output->ShowPosition(log_output->GetLastPosition());
}

void QuorvaneApp::set_progress(std::size_t value, std::size_t maximum) {
  constexpr std::size_t kMost = static_cast<std::size_t>(std::numeric_limits<int>::max());
  // Both values are clamped to int. A maximum of 5,000,000,000 gives a range of INT_MAX, and a
  // value above maximum is shown as maximum.
  const int range = static_cast<int>(std::min(maximum, kMost));
  progress_gauge->SetRange(range);
  progress_gauge->SetValue(static_cast<int>(std::min({value, maximum, kMost})));
}

void QuorvaneApp::on_analysis_complete(const std::vector<fs::path>& output_paths) {
  output_paths_ = output_paths;
  _enable_controls(true);
  // The gauge is filled to its current range whatever value the last progress post left.
  progress_gauge->SetValue(progress_gauge->GetRange());
  if (output_paths_.empty()) {
    append_log("\nNo analyzable data found.\n");
    wxMessageBox("No analyzable data found in the selected directory.", "Analysis Complete",
                 wxOK | wxICON_INFORMATION, this);
    return;
  }
  append_log("\n" + to_wx(wording::kDone) + "\n");
  // The last page the run wrote is the one announced and opened.
  const fs::path& page = output_paths_.back();
  append_log(to_wx(wording::opening(page)) + "\n");
  // As on the command line; a browser that cannot be started is not reported.
  if (open_page_) open_page_(page);
}

void QuorvaneApp::on_analysis_error(const wxString& message) {
  _enable_controls(true);
  wxMessageBox(message, "Analysis Error", wxOK | wxICON_ERROR, this);
}

void QuorvaneApp::on_analysis_cancelled() {
  _enable_controls(true);
}

void QuorvaneApp::schedule_link_drain(std::chrono::milliseconds after) {
  // The timer fires once. Its handler, bound in the constructor, runs the link's next drain.
  link_timer_.StartOnce(static_cast<int>(after.count()));
}

void QuorvaneApp::set_folder(const wxString& path) {
  directory_picker->SetPath(path);
}

void QuorvaneApp::_on_folder_dropped(const std::optional<wxString>& path,
                                     const std::optional<wxString>& error_msg) {
  if (path) {
    directory_picker->SetPath(*path);
    // The log shows the path passed through printable on its UTF-8 form, while the picker receives
    // the path exactly as it was dropped.
    append_log("Folder selected via drag-drop: " + to_wx(printable(std::string(path->utf8_str()))) +
               "\n");
  } else if (error_msg) {
    append_log("Drop failed: " + *error_msg + "\n");
    wxMessageBox(*error_msg, "Invalid Drop", wxOK | wxICON_WARNING, this);
  }
}

void QuorvaneApp::_enable_controls(bool enabled) {
  directory_picker->Enable(enabled);
  start_time_enable_chk->Enable(enabled);
  stop_time_enable_chk->Enable(enabled);
  start_btn->Enable(enabled);
  // While a run is active every picker is disabled. Afterwards each pair of date and time pickers
  // follows its own check box again.
  const bool start_on = enabled && start_time_enable_chk->IsChecked();
  const bool stop_on = enabled && stop_time_enable_chk->IsChecked();
  start_date->Enable(start_on);
  start_time->Enable(start_on);
  stop_date->Enable(stop_on);
  stop_time->Enable(stop_on);
  // Without drop targets during a run, a drop cannot change the folder the running analysis was
  // given. Enabling the controls installs fresh targets on every part of the panel.
  if (enabled)
    install_drop_target();
  else
    remove_drop_targets();
}

bool QuorvaneApp::worker_alive() const {
  return worker_ && worker_->alive();
}

}  // namespace quorvane
