// The window's behaviour: validation, starting and ending runs, the log view and the gauge.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <wx/filepicker.h>
#include <wx/timer.h>

#include "core/timestamp.h"
#include "gui/quorvane_frame.h"
#include "run/browser.h"
#include "version.h"

namespace quorvane {

class AnalysisThread;
class WindowLink;

class QuorvaneApp : public QuorvaneFrame {
 public:
  static constexpr const char* kTitle = "Quorvane v" QUORVANE_VERSION;
  // How long closing the window waits for a running worker.
  static constexpr std::chrono::seconds kCloseWait{3};

  // open_page is how the window opens the page a run leaves: the program gives the desktop's
  // default browser (system_browser()), tests one that records.
  QuorvaneApp(wxWindow* parent, BrowserOpener open_page);
  ~QuorvaneApp() override;

  void on_start_toggle(wxCommandEvent& event);
  void on_stop_toggle(wxCommandEvent& event);
  void on_folder_changed(wxFileDirPickerEvent& event);
  void on_analyze(wxCommandEvent& event);
  void on_close(wxCloseEvent& event);

  // Adds text to the log view. A text holding a carriage return but no line feed replaces the
  // view's last line (a progress line that rewrites itself); any other text is appended.
  void append_log(const wxString& text);
  // Sets the gauge's range to maximum, then its value to value.
  void set_progress(std::size_t value, std::size_t maximum);

  void on_analysis_complete(const std::vector<std::filesystem::path>& output_paths);
  void on_analysis_error(const wxString& message);
  void on_analysis_cancelled();

  // Runs the window link's next drain after a pause (see window_link.h).
  void schedule_link_drain(std::chrono::milliseconds after);

  // Puts a folder into the picker as if chosen there (the folder given on the command line).
  void set_folder(const wxString& path);

  // Takes a dropped folder or reports a refused drop; exactly one argument is present.
  void _on_folder_dropped(const std::optional<wxString>& path,
                          const std::optional<wxString>& error_msg);
  void _enable_controls(bool enabled);
  // The date picker's day with the time picker's time of day, to the second. Throws
  // std::runtime_error when a picker holds no valid value.
  Timestamp _get_datetime(const wxDatePickerCtrl& date_ctrl,
                          const wxTimePickerCtrl& time_ctrl) const;

  // True while a worker's body has not returned.
  bool worker_alive() const;
  // The pages written by the last completed run.
  const std::vector<std::filesystem::path>& output_paths() const { return output_paths_; }

 private:
  void install_drop_target();
  void remove_drop_targets();
  void load_icon();

  std::shared_ptr<WindowLink> link_;
  wxTimer link_timer_;
  std::shared_ptr<AnalysisThread> worker_;
  std::shared_ptr<std::atomic<bool>> cancel_event_;
  BrowserOpener open_page_;
  std::vector<std::filesystem::path> output_paths_;
};

}  // namespace quorvane
