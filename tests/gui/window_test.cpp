// The real window on a virtual display: its layout, its checks before a run, runs over log
// folders written into temporary folders, drops, closing during a run and the log view.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "core/paths.h"
#include "core/platform.h"
#include "gui/analysis_thread.h"
#include "gui/folder_drop_target.h"
#include "gui/quorvane_app.h"
#include "gui/window_harness.h"
#include "gui/window_options.h"
#include "gui/wx_text.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::BoxCatcher;
using testing::pump_until;
using testing::ShownBox;
using testing::TempDir;

// A log line that the classifier turns into a boot event, and one it ignores.
constexpr const char* kBootLine = "2026-01-15T08:00:00.000 INFO Main: MCPU 1.2.3.4 starting up\n";
constexpr const char* kQuietLine = "2026-01-15T08:00:01.000 INFO Mod: nothing to see\n";

std::string text_of(const wxString& s) {
  return s.utf8_string();
}

std::string u8(const fs::path& p) {
  return platform::utf8_of(p);
}

// One window for one test; closed and gone at the end.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window opens pages only through the recording browser.
    app = new QuorvaneApp(nullptr, browser.opener());
    app->Show();
    wxTheApp->Yield(true);
  }
  void TearDown() override {
    if (wxTopLevelWindows.Find(app) != nullptr) {
      app->Close(true);
      EXPECT_TRUE(pump_until([&] { return wxTopLevelWindows.Find(app) == nullptr; }));
    }
    // Let a worker that outlived its window finish before the temporary folders go.
    EXPECT_TRUE(pump_until([] { return AnalysisThread::running() == 0; }));
  }

  void press_analyze() {
    wxCommandEvent press(wxEVT_BUTTON, app->start_btn->GetId());
    press.SetEventObject(app->start_btn);
    app->start_btn->GetEventHandler()->ProcessEvent(press);
  }
  void toggle(wxCheckBox* box, bool on) {
    box->SetValue(on);
    wxCommandEvent toggled(wxEVT_CHECKBOX, box->GetId());
    toggled.SetEventObject(box);
    toggled.SetInt(on ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(toggled);
  }
  static void set_time(wxDatePickerCtrl* date, wxTimePickerCtrl* time, const char* iso) {
    wxDateTime when;
    ASSERT_TRUE(when.ParseISOCombined(iso)) << iso;
    date->SetValue(when);
    time->SetValue(when);
  }
  // Starts a run over folder and waits until the window is idle again.
  void analyze(const fs::path& folder) {
    app->directory_picker->SetPath(path_to_wx(folder));
    press_analyze();
    ASSERT_TRUE(pump_until([&] { return !app->worker_alive() && app->start_btn->IsEnabled(); }))
        << "the run did not end; log so far:\n"
        << log();
  }
  std::string log() const { return text_of(app->log_output->GetValue()); }
  FolderDropTarget* drop_target() const {
    return dynamic_cast<FolderDropTarget*>(app->panel->GetDropTarget());
  }

  testing::RecordingBrowser browser;
  QuorvaneApp* app = nullptr;
  BoxCatcher boxes;
};

// A window and all the windows within it.
void collect_windows(wxWindow* window, std::vector<wxWindow*>& out) {
  out.push_back(window);
  for (wxWindow* child : window->GetChildren()) collect_windows(child, out);
}

void expect_box(const std::vector<ShownBox>& boxes, const std::string& message,
                const std::string& title, long icon, const wxWindow* parent) {
  ASSERT_EQ(boxes.size(), 1u) << message;
  EXPECT_EQ(text_of(boxes[0].message), message);
  EXPECT_EQ(text_of(boxes[0].title), title);
  EXPECT_TRUE(boxes[0].style & icon) << "style " << boxes[0].style;
  EXPECT_TRUE(boxes[0].style & wxOK);
  EXPECT_EQ(boxes[0].parent, parent);
}

TEST_F(Window, LayoutTitleAndStartingState) {
  EXPECT_EQ(text_of(app->GetTitle()), "Quorvane v0.0.9");
  EXPECT_EQ(app->GetSize(), wxSize(600, 400));
  const wxRect screen = wxDisplay(wxDisplay::GetFromWindow(app)).GetClientArea();
  EXPECT_NEAR(app->GetPosition().x, screen.x + (screen.width - 600) / 2, 1);
  EXPECT_NEAR(app->GetPosition().y, screen.y + (screen.height - 400) / 2, 1);
  EXPECT_TRUE(app->GetIcons().GetIcon(32).IsOk());

  // Rows top to bottom, each control inside its 5-pixel border.
  const auto top = [](wxWindow* w) { return w->GetPosition().y; };
  EXPECT_LT(top(app->directory_picker), top(app->start_date));
  EXPECT_LT(top(app->start_date), top(app->stop_date));
  EXPECT_LT(top(app->stop_date), top(app->start_btn));
  EXPECT_LT(top(app->start_btn), top(app->progress_gauge));
  EXPECT_LT(top(app->progress_gauge), top(app->log_output));
  const wxSize panel = app->panel->GetClientSize();
  EXPECT_EQ(app->GetClientSize(), panel);
  EXPECT_EQ(app->start_btn->GetRect().GetRight() + 1 + 5, panel.x);         // aligned right
  EXPECT_EQ(app->directory_picker->GetRect().GetRight() + 1 + 5, panel.x);  // takes the rest
  EXPECT_EQ(app->progress_gauge->GetRect().GetRight() + 1 + 5, panel.x);
  EXPECT_EQ(app->log_output->GetRect().GetRight() + 1 + 5, panel.x);
  EXPECT_EQ(app->log_output->GetRect().GetBottom() + 1 + 5, panel.y);  // takes the height
  EXPECT_EQ(app->log_output->GetMinSize().y, 200);
  EXPECT_EQ(app->start_time_enable_chk->GetLabel(), "");
  EXPECT_EQ(app->start_btn->GetLabel(), "Analyze Logs");

  EXPECT_TRUE(app->log_output->IsMultiLine());
  EXPECT_FALSE(app->log_output->IsEditable());
  EXPECT_TRUE(app->log_output->HasFlag(wxTE_RICH));
  const wxFont font = app->log_output->GetFont();
  EXPECT_EQ(font.GetPointSize(), 8);
  EXPECT_EQ(text_of(font.GetFaceName()), "Consolas");

  EXPECT_EQ(app->progress_gauge->GetRange(), 100);
  EXPECT_EQ(app->progress_gauge->GetValue(), 0);
  EXPECT_TRUE(app->directory_picker->GetPath().empty());
  EXPECT_FALSE(app->start_time_enable_chk->IsChecked());
  EXPECT_FALSE(app->stop_time_enable_chk->IsChecked());
  for (wxWindow* picker :
       {static_cast<wxWindow*>(app->start_date), static_cast<wxWindow*>(app->start_time),
        static_cast<wxWindow*>(app->stop_date), static_cast<wxWindow*>(app->stop_time)})
    EXPECT_FALSE(picker->IsEnabled());
  // The pickers start at the current date.
  EXPECT_TRUE(app->start_date->GetValue().IsSameDate(wxDateTime::Today()));
  EXPECT_NE(drop_target(), nullptr);
}

TEST_F(Window, CheckBoxesEnableTheirPickersAndANewFolderClearsTheView) {
  toggle(app->start_time_enable_chk, true);
  EXPECT_TRUE(app->start_date->IsEnabled());
  EXPECT_TRUE(app->start_time->IsEnabled());
  EXPECT_FALSE(app->stop_date->IsEnabled());
  toggle(app->stop_time_enable_chk, true);
  EXPECT_TRUE(app->stop_time->IsEnabled());
  toggle(app->start_time_enable_chk, false);
  EXPECT_FALSE(app->start_date->IsEnabled());
  EXPECT_FALSE(app->start_time->IsEnabled());
  EXPECT_TRUE(app->stop_date->IsEnabled());

  app->append_log("old text\n");
  app->set_progress(3, 4);
  wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, app->directory_picker,
                               app->directory_picker->GetId(), "/tmp");
  app->directory_picker->GetEventHandler()->ProcessEvent(changed);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(app->progress_gauge->GetValue(), 0);
}

TEST_F(Window, InputProblemsStopBeforeARun) {
  TempDir t;
  t.write("logs/a.log", kBootLine);
  struct Case {
    const char* name;
    wxString path;
    const char* start;  // nullptr: box unchecked
    const char* stop;
    std::string message;
  };
  const wxString missing = path_to_wx(t.path() / "gone");
  const wxString file = path_to_wx(t.path() / "logs/a.log");
  const wxString logs = path_to_wx(t.path() / "logs");
  const std::vector<Case> cases = {
      {"empty picker", "", nullptr, nullptr, "Please select a log files directory."},
      {"missing folder", missing, nullptr, nullptr,
       "'" + text_of(missing) + "' is not a valid directory."},
      {"a file", file, nullptr, nullptr, "'" + text_of(file) + "' is not a valid directory."},
      {"start = stop", logs, "2026-01-15T08:00:00", "2026-01-15T08:00:00",
       "Start time must be before stop time."},
      {"start after stop", logs, "2026-01-15T08:00:01", "2026-01-15T08:00:00",
       "Start time must be before stop time."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.boxes.clear();
    app->directory_picker->SetPath(c.path);
    toggle(app->start_time_enable_chk, c.start != nullptr);
    toggle(app->stop_time_enable_chk, c.stop != nullptr);
    if (c.start) set_time(app->start_date, app->start_time, c.start);
    if (c.stop) set_time(app->stop_date, app->stop_time, c.stop);
    press_analyze();
    expect_box(boxes.boxes, c.message, "Validation Error", wxICON_WARNING, app);
    EXPECT_FALSE(app->worker_alive());
    EXPECT_TRUE(app->start_btn->IsEnabled());
    EXPECT_EQ(log(), "");
  }
}

TEST_F(Window, OnlyTheStopBoundIsAnnouncedFirst) {
  TempDir t;
  t.write("dgx-a/2026-01-15.log", std::string(kBootLine) + kQuietLine);
  toggle(app->stop_time_enable_chk, true);
  set_time(app->stop_date, app->stop_time, "2026-01-20T17:30:45");
  analyze(t.path() / "dgx-a");
  EXPECT_EQ(log().substr(0, log().find('\n')), "Time filter: until 2026-01-20T17:30:45");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Window, TwoLogDirectoriesGiveTwoReportsAndTheSummaryWhichOpens) {
  TempDir t;
  // A name that needs escaping in a URI.
  const fs::path fleet = t.mkdir("fleet #1 50%");
  t.write("fleet #1 50%/dgx-a/2026-01-15.log", kBootLine);
  t.write("fleet #1 50%/dgx-b/2026-01-15.log", std::string(kBootLine) + kQuietLine);
  t.write("fleet #1 50%/dgx-b/2026-01-16.log", kBootLine);
  analyze(fleet);

  EXPECT_TRUE(boxes.boxes.empty());
  const std::string f = u8(fleet);
  const std::string page_a = normal_form(fleet / "dgx-a" / "analysis.html");
  const std::string page_b = normal_form(fleet / "dgx-b" / "analysis.html");
  const std::string summary = normal_form(fleet / "summary.html");
  EXPECT_EQ(app->output_paths(),
            (std::vector<fs::path>{fleet / "dgx-a" / "analysis.html",
                                   fleet / "dgx-b" / "analysis.html", fleet / "summary.html"}));
  for (const auto& page : app->output_paths()) EXPECT_TRUE(fs::is_regular_file(page)) << page;
  for (const char* dir : {"dgx-a", "dgx-b"})
    EXPECT_TRUE(fs::is_regular_file(fleet / dir / "analysis.json")) << dir;
  EXPECT_EQ(app->progress_gauge->GetValue(), app->progress_gauge->GetRange());

  const std::string expected_start =
      "No time filter applied.\n"
      "Searching for DGX log directories in " +
      f +
      "...\n"
      "Found 2 DGX log directories\n"
      "  Analyzing dgx-a: 1 log files\n";
  EXPECT_EQ(log().substr(0, expected_start.size()), expected_start);
  for (const std::string& piece : std::vector<std::string>{
           "\n\n    Generating report...\n", "    Writing ", " KB to analysis.html...\n",
           "  Report written: " + page_a + "\n  0 findings (0 critical, 0 high)\n",
           "  Report written: " + page_b + "\n",
           "    Parsing file 2/2: 2026-01-16.log (0.0 MB)...\n"})
    EXPECT_NE(log().find(piece), std::string::npos) << piece << "\nin\n" << log();
  const std::string expected_end = "\nGenerating fleet summary...\nSummary written: " + summary +
                                   "\n\nDone.\nOpening " + summary + " in browser...\n";
  ASSERT_GE(log().size(), expected_end.size());
  EXPECT_EQ(log().substr(log().size() - expected_end.size()), expected_end) << log();
  // The summary, the last page written, is the one the browser is given.
  EXPECT_EQ(browser.opened(), std::vector<fs::path>{fleet / "summary.html"});
}

TEST_F(Window, OneReportWithoutSummaryOpensThatReport) {
  TempDir t;
  t.write("fleet/dgx-a/2026-01-15.log", kBootLine);
  t.write("fleet/dgx-b/2026-01-15.log", kQuietLine);
  analyze(t.path() / "fleet");
  const fs::path page = t.path() / "fleet/dgx-a/analysis.html";
  EXPECT_EQ(app->output_paths(), std::vector<fs::path>{page});
  EXPECT_FALSE(fs::exists(t.path() / "fleet/summary.html"));
  EXPECT_EQ(log().find("fleet summary"), std::string::npos);
  EXPECT_EQ(browser.opened(), std::vector<fs::path>{page});
}

TEST_F(Window, FoldersThatYieldNothingEndWithTheNoDataBox) {
  TempDir t;
  t.write("dgx-a/2026-01-15.log", kQuietLine);
  t.write("dgx-b/2026-01-15.log", "not a log line\n");
  analyze(t.path());
  expect_box(boxes.boxes, "No analyzable data found in the selected directory.",
             "Analysis Complete", wxICON_INFORMATION, app);
  EXPECT_NE(log().find("\n  Skipping dgx-a: no parsable events\n"), std::string::npos) << log();
  EXPECT_NE(log().find("\n  Skipping dgx-b: no parsable events\n"), std::string::npos);
  const std::string end = "\nNo analyzable data found.\n";
  EXPECT_EQ(log().substr(log().size() - end.size()), end);
  EXPECT_EQ(app->progress_gauge->GetValue(), app->progress_gauge->GetRange());
  EXPECT_TRUE(app->output_paths().empty());
  EXPECT_TRUE(browser.opened().empty());
}

TEST_F(Window, FailuresEndInTheErrorBox) {
  TempDir t;
  t.write("empty/notes.txt", "no logs here");
  analyze(t.path() / "empty");
  expect_box(boxes.boxes,
             "No .log files found in " + u8(t.path() / "empty") + " or its subdirectories",
             "Analysis Error", wxICON_ERROR, app);
  EXPECT_EQ(log().find("ERROR:"), std::string::npos);

  // A page that cannot be written: the first directory's outputs stay, the trace is logged.
  boxes.boxes.clear();
  t.write("two/dgx-a/2026-01-15.log", kBootLine);
  t.write("two/dgx-b/2026-01-15.log", kBootLine);
  t.mkdir("two/dgx-b/analysis.html/blocked");
  analyze(t.path() / "two");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(text_of(boxes.boxes[0].title), "Analysis Error");
  // The failure is told in words, the same in the box and the log, naming the page it could
  // not write and no C++ type.
  const std::string message = text_of(boxes.boxes[0].message);
  const std::string prefix = "Unexpected error: ";
  ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
  const std::string reason = message.substr(prefix.size());
  EXPECT_NE(reason.find("analysis.html"), std::string::npos) << reason;
  EXPECT_NE(log().find("\n\nERROR:\n" + reason + "\n"), std::string::npos) << log();
  EXPECT_EQ(log().find("std::"), std::string::npos) << log();
  EXPECT_EQ(message.find("std::"), std::string::npos) << message;
  EXPECT_TRUE(fs::is_regular_file(t.path() / "two/dgx-a/analysis.html"));
  EXPECT_TRUE(fs::is_regular_file(t.path() / "two/dgx-a/analysis.json"));
  EXPECT_TRUE(browser.opened().empty());
}

TEST_F(Window, DropsAcceptOneExistingFolder) {
  TempDir t;
  const fs::path folder = t.mkdir("logs");
  const fs::path file = t.write("logs/a.log", kBootLine);
  const wxString gone = path_to_wx(t.path() / "gone");
  struct Case {
    const char* name;
    std::vector<wxString> items;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"two items",
       {path_to_wx(folder), path_to_wx(file)},
       "Please drop only one folder at a time."},
      {"vanished path", {gone}, "Path does not exist: " + text_of(gone)},
      {"a file", {path_to_wx(file)}, "Please drop a folder, not a file."},
      {"a folder", {path_to_wx(folder)}, ""},
  };
  // Every part of the window takes a drop: the panel, the log view, the picker's field and
  // its button, and every other control.
  std::vector<wxWindow*> windows;
  collect_windows(app->panel, windows);
  for (wxWindow* window : windows)
    EXPECT_NE(dynamic_cast<FolderDropTarget*>(window->GetDropTarget()), nullptr)
        << window->GetClassInfo()->GetClassName();
  const std::vector<wxWindow*> aims = {app->panel, app->log_output,
                                       app->directory_picker->GetTextCtrl()};
  for (wxWindow* aim : aims) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(aim->GetClassInfo()->GetClassName());
      boxes.boxes.clear();
      app->log_output->Clear();
      app->directory_picker->SetPath(wxEmptyString);
      wxArrayString items;
      for (const auto& item : c.items) items.Add(item);
      auto* target = dynamic_cast<FolderDropTarget*>(aim->GetDropTarget());
      ASSERT_NE(target, nullptr);
      EXPECT_EQ(target->OnDropFiles(0, 0, items), c.refusal.empty());
      wxTheApp->Yield(true);
      if (c.refusal.empty()) {
        EXPECT_EQ(app->directory_picker->GetPath(), path_to_wx(folder));
        // The picker's field shows the whole path.
        EXPECT_EQ(app->directory_picker->GetTextCtrl()->GetValue(), path_to_wx(folder));
        EXPECT_EQ(log(), "Folder selected via drag-drop: " + u8(folder) + "\n");
        EXPECT_TRUE(boxes.boxes.empty());
      } else {
        EXPECT_EQ(log(), "Drop failed: " + c.refusal + "\n");
        expect_box(boxes.boxes, c.refusal, "Invalid Drop", wxICON_WARNING, app);
      }
    }
  }
  // Nothing dropped: refused silently.
  boxes.boxes.clear();
  app->log_output->Clear();
  EXPECT_FALSE(drop_target()->OnDropFiles(0, 0, wxArrayString()));
  wxTheApp->Yield(true);
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Window, NothingCanBeDroppedOrChangedDuringARun) {
  TempDir t;
  for (int i = 0; i < 40; ++i)
    t.write("fleet/dgx-" + std::to_string(100 + i) + "/2026-01-15.log", kBootLine);
  toggle(app->start_time_enable_chk, true);
  set_time(app->start_date, app->start_time, "2026-01-01T00:00:00");
  app->directory_picker->SetPath(path_to_wx(t.path() / "fleet"));
  press_analyze();
  // Running until the window has handled the worker's ending, which needs the events pumped.
  std::vector<wxWindow*> windows;
  collect_windows(app->panel, windows);
  for (wxWindow* window : windows)
    EXPECT_EQ(window->GetDropTarget(), nullptr) << window->GetClassInfo()->GetClassName();
  for (wxWindow* control :
       {static_cast<wxWindow*>(app->directory_picker), static_cast<wxWindow*>(app->start_btn),
        static_cast<wxWindow*>(app->start_time_enable_chk),
        static_cast<wxWindow*>(app->stop_time_enable_chk), static_cast<wxWindow*>(app->start_date),
        static_cast<wxWindow*>(app->start_time)})
    EXPECT_FALSE(control->IsEnabled());
  ASSERT_TRUE(pump_until([&] { return app->start_btn->IsEnabled(); }));
  // Idle again: the drop targets are back and the checked box's pickers are enabled.
  for (wxWindow* window : windows) EXPECT_NE(window->GetDropTarget(), nullptr);
  EXPECT_TRUE(app->start_date->IsEnabled());
  EXPECT_FALSE(app->stop_date->IsEnabled());
  EXPECT_EQ(app->output_paths().size(), 41u);  // 40 reports and the summary
}

TEST_F(Window, ClosingDuringARunEndsWithinThreeSecondsWithoutABox) {
  TempDir t;
  // Many directories, so the run is still going when the window closes; the worker stops at
  // the next directory.
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += kBootLine;
  for (int i = 0; i < 400; ++i)
    t.write("fleet/dgx-" + std::to_string(1000 + i) + "/2026-01-15.log", lines);
  app->directory_picker->SetPath(path_to_wx(t.path() / "fleet"));
  press_analyze();
  // Closed while the run is under way. Not after waiting for a text in the log: one pumping of
  // the events shows every text posted so far, and the worker's threads may have finished the
  // whole run by then.
  ASSERT_TRUE(app->worker_alive());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const auto asked = std::chrono::steady_clock::now();
  app->Close();
  ASSERT_TRUE(pump_until([&] { return wxTopLevelWindows.Find(app) == nullptr; }));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(3500));
  EXPECT_TRUE(pump_until([] { return AnalysisThread::running() == 0; }, std::chrono::seconds(30)));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(browser.opened().empty());
  // The run stopped at a directory boundary, long before the last directory.
  EXPECT_FALSE(fs::exists(t.path() / "fleet/dgx-1399/analysis.html"));
}

// Closing is asked by a timer, as the window manager's close button asks: through the
// toolkit's own event loop, not wxWidgets' queue of posted calls. While the worker reports
// thousands of small folders, the window must still get to it at once; the run then ends
// without a summary or a browser.
TEST_F(Window, ClosingDuringARunOverManySmallFoldersIsHandledAtOnce) {
  TempDir t;
  constexpr int kFolders = 5000;
  for (int i = 0; i < kFolders; ++i)
    t.write("fleet/dgx-" + std::to_string(10000 + i) + "/2026-01-15.log", kBootLine);
  app->directory_picker->SetPath(path_to_wx(t.path() / "fleet"));

  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> asked;
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    asked = Clock::now();
    app->Close();
  });
  const auto pressed = Clock::now();
  press_analyze();
  closer.StartOnce(1000);
  ASSERT_TRUE(testing::run_loop_until([&] { return wxTopLevelWindows.Find(app) == nullptr; }));
  const auto gone = Clock::now();
  ASSERT_TRUE(asked.has_value());
  EXPECT_LT(*asked - pressed, std::chrono::milliseconds(2000)) << "the close request waited";
  EXPECT_LT(gone - *asked, std::chrono::milliseconds(3500));
  EXPECT_TRUE(pump_until([] { return AnalysisThread::running() == 0; }, std::chrono::seconds(60)));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_FALSE(fs::exists(t.path() / "fleet/summary.html")) << "the run went on to its end";
  EXPECT_TRUE(browser.opened().empty());
}

// The picker has a text field: a typed or pasted path is the picker's path and is shown whole;
// its dialog opens in the home folder while nothing is chosen, then in the chosen folder.
TEST_F(Window, ThePickerTakesATypedPathAndItsDialogOpensWhereItShould) {
  TempDir t;
  // In the platform's own form, as the picker gives it back.
  const fs::path logs = fs::path(t.mkdir("site/logs ä")).make_preferred();
  t.write("site/logs ä/2026-01-15.log", kBootLine);
  wxTextCtrl* field = app->directory_picker->GetTextCtrl();
  ASSERT_NE(field, nullptr);
  auto open_dialog = [&] {
    wxWindow* button = app->directory_picker->GetPickerCtrl();
    wxCommandEvent press(wxEVT_BUTTON, button->GetId());
    press.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(press);
    wxTheApp->Yield(true);
  };

  open_dialog();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].folder, wxGetHomeDir());
  EXPECT_EQ(app->directory_picker->GetPath(), "");  // cancelled

  // Typing replaces the path; a new folder empties the view of the last run.
  app->append_log("the last run\n");
  field->SetValue(path_to_wx(logs));
  wxTheApp->Yield(true);
  EXPECT_EQ(app->directory_picker->GetPath(), path_to_wx(logs));
  EXPECT_EQ(field->GetValue(), path_to_wx(logs));
  EXPECT_EQ(log(), "");

  boxes.boxes.clear();
  open_dialog();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].folder, path_to_wx(logs));
  EXPECT_EQ(app->directory_picker->GetPath(), path_to_wx(logs));

  // A typed path is analysed as a chosen one.
  boxes.boxes.clear();
  field->SetValue(path_to_wx(logs));
  wxTheApp->Yield(true);
  press_analyze();
  ASSERT_TRUE(pump_until([&] { return !app->worker_alive() && app->start_btn->IsEnabled(); }));
  EXPECT_TRUE(fs::is_regular_file(logs / "analysis.html")) << log();
  EXPECT_TRUE(boxes.boxes.empty());
}

#ifdef __WXGTK__
// A real drag from another program (a file manager's part is played by drag_source), carried
// by the display's drag-and-drop protocol while xdotool presses and moves the mouse: dropped on
// the log view or on the picker's field, a folder is taken and a file refused, as on the panel.
TEST_F(Window, ARealDragLandsOnTheLogViewAndOnThePickerField) {
  ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0)
      << "xdotool is missing: run scripts/install-deps";
  TempDir t;
  const fs::path folder = t.mkdir("dropped logs");
  const fs::path file = t.write("notes.txt", "not a folder");
  struct Case {
    const char* name;
    wxWindow* aim;
    fs::path item;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"a folder on the log view", app->log_output, folder, ""},
      {"a folder on the picker's field", app->directory_picker->GetTextCtrl(), folder, ""},
      {"a file on the log view", app->log_output, file, "Please drop a folder, not a file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.boxes.clear();
    app->log_output->Clear();
    app->directory_picker->SetPath(wxEmptyString);
    testing::pump_for(std::chrono::milliseconds(100));

    const std::string item = c.item.string();
    const char* source_argv[] = {QUORVANE_DRAG_SOURCE, item.c_str(), nullptr};
    const long source = wxExecute(source_argv, wxEXEC_ASYNC);
    ASSERT_GT(source, 0);
    testing::pump_for(std::chrono::milliseconds(1500));  // its window is up

    const wxRect aim = c.aim->GetScreenRect();
    const int x = aim.x + aim.width / 2;
    const int y = aim.y + aim.height / 2;
    const wxString drag = wxString::Format(
        "xdotool mousemove 40 40 sleep 0.3 mousedown 1 sleep 0.2 mousemove 60 60 sleep 0.2 "
        "mousemove %d %d sleep 0.5 mousemove %d %d sleep 0.5 mouseup 1",
        x, y, x + 3, y + 3);
    ASSERT_GT(wxExecute(drag, wxEXEC_ASYNC), 0);
    const std::string want = c.refusal.empty()
                                 ? "Folder selected via drag-drop: " + u8(c.item) + "\n"
                                 : "Drop failed: " + c.refusal + "\n";
    EXPECT_TRUE(pump_until([&] { return log() == want; }, std::chrono::seconds(15)))
        << "log: " << log();
    testing::pump_for(std::chrono::milliseconds(300));
    wxKill(source, wxSIGTERM);
    if (c.refusal.empty()) {
      EXPECT_EQ(app->directory_picker->GetPath(), path_to_wx(c.item));
      EXPECT_TRUE(boxes.boxes.empty());
    } else {
      expect_box(boxes.boxes, c.refusal, "Invalid Drop", wxICON_WARNING, app);
    }
  }
}
#endif

TEST_F(Window, AFolderFromTheCommandLineGoesIntoThePickerAndWaitsForTheButton) {
  TempDir t;
  const fs::path logs = t.mkdir("logs ä");
  t.write("logs ä/2026-01-15.log", kBootLine);
  const auto parsed = parse_window_arguments({u8(logs)});
  const auto* start = std::get_if<WindowStart>(&parsed);
  ASSERT_NE(start, nullptr);
  ASSERT_TRUE(start->folder);
  app->set_folder(to_wx(*start->folder));
  testing::pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(app->directory_picker->GetPath(), path_to_wx(logs));
  EXPECT_FALSE(app->worker_alive());
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(fs::exists(logs / "analysis.html"));
}

TEST_F(Window, LogViewCarriageReturnRule) {
  // A carriage return appended as it is: GTK's view keeps it; Windows' rich edit control keeps
  // every line break as one paragraph mark, so there it reads back as a line feed (a CR LF as
  // one line feed).
  const std::string kKeptReturn = platform::kWindows ? "\n" : "\r";
  const std::string kKeptReturnLine = platform::kWindows ? "\n" : "\r\n";
  struct Case {
    const char* name;
    std::string view;
    std::string text;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"replaces the last line", "x\nyz", "\rABC", "x\nABC"},
      {"no line feed in the view", "abc", "\r\rZ", "Z"},
      {"only carriage returns empty the last line", "x\nyz", "\r\r", "x\n"},
      {"carriage return inside a text", "x\n50%", "\r60%\r", "x\n60%" + kKeptReturn},
      {"with a line feed it is appended", "x\nyz", "\r\nABC", "x\nyz" + kKeptReturnLine + "ABC"},
      {"plain text is appended", "x\n", "y", "x\ny"},
      {"an empty text changes nothing", "x\nyz", "", "x\nyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->log_output->Clear();
    app->append_log(to_wx(c.view));
    app->append_log(to_wx(c.text));
    EXPECT_EQ(log(), c.after);
  }
}

}  // namespace
}  // namespace quorvane
