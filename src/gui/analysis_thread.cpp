/*
 * Runs one fleet analysis on a detached worker thread and passes its progress and results to the
 * window. start marks the object alive and counts it in a process-wide tally; the thread holds a
 * shared reference to the object until finished clears alive_ and wakes any waiters. run calls
 * _run_analysis, which drives analyze_fleet with a WindowObserver that posts text and gauge
 * updates through the window link's queue. The outcome, and any exception, reach the app only as
 * posted callbacks, and cancellation is read from one shared atomic flag.
 */
#include "gui/analysis_thread.h"

#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "gui/quorvane_app.h"
#include "gui/wx_text.h"
#include "intake/finder.h"
#include "run/run.h"
#include "run/wording.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// Threads started but not yet finished: raised in start before the thread exists, lowered in
// finished.
std::atomic<std::size_t> g_running{0};

// Tells the window everything the run reports, in the order the run reports it, through the
// window link's queue. Called on the worker's thread (the one that runs analyze_fleet), it
// never touches a control.
class WindowObserver : public RunObserver {
 public:
  WindowObserver(std::shared_ptr<WindowLink> frame, std::shared_ptr<std::atomic<bool>> cancel)
      : frame_(std::move(frame)), cancel_(std::move(cancel)) {}

  void log(std::string text) { frame_->post_text(std::move(text)); }
  void line(std::string_view text) { log(std::string(text) + "\n"); }
  void gauge(std::size_t value, std::size_t maximum) { frame_->post_gauge(value, maximum); }

  // Texts that hold names from the file system are shown printable: no name can forge a line.
  void progress(std::string_view text) override { line(printable(text)); }
  void warning(std::string_view text) override { line(printable(text)); }

  // The file counter restarts here, and the gauge maximum is at least 1, so a run with no log
  // files still gets a valid range.
  void directories_found(const std::vector<fs::path>& dirs, std::size_t total_log_files) override {
    line(wording::directories_found(dirs.size()));
    total_files_ = total_log_files;
    files_read_ = 0;
    gauge(0, std::max<std::size_t>(total_files_, 1));
  }

  void file_done() override {
    ++files_read_;
    gauge(files_read_, total_files_);
  }

  void directory_skipped(std::size_t, const fs::path& dir) override {
    line("\n" + wording::skipping(dir));
  }

  void generating_report(std::size_t, const fs::path&) override {
    line("\n" + std::string(wording::kGeneratingReport));
  }

  // Integer division truncates: 2047 characters show as "1 KB", and anything under 1024 shows as
  // "0 KB".
  void page_built(std::size_t, std::size_t page_chars, const std::string& page_name) override {
    line("    Writing " + std::to_string(page_chars / 1024) + " KB to " + page_name + "...");
  }

  void report_written(std::size_t, const fs::path& page, std::size_t findings,
                      const SeverityCounts& counts) override {
    line(wording::report_written(page));
    line(wording::findings(findings, counts));
  }

  // index is zero-based, so the last of 5 directories (index 4) sets the gauge to 5 of 5.
  void directory_done(std::size_t index, std::size_t directories) override {
    gauge(index + 1, directories);
  }

  bool cancel_requested() override { return cancel_->load(); }

 private:
  std::shared_ptr<WindowLink> frame_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::size_t total_files_ = 0;
  std::size_t files_read_ = 0;
};

}  // namespace

// The path is kept twice: as UTF-8 text for the messages shown, and as a path for the run.
AnalysisThread::AnalysisThread(std::shared_ptr<WindowLink> frame, const wxString& path,
                               std::optional<Timestamp> time_start,
                               std::optional<Timestamp> time_end,
                               std::shared_ptr<std::atomic<bool>> cancel_event)
    : frame_(std::move(frame)),
      path_text_(path.utf8_string()),
      path_(to_path(path)),
      time_start_(time_start),
      time_end_(time_end),
      cancel_event_(std::move(cancel_event)) {}

// alive_ is set before the thread launches, so alive() and wait() report a running thread as soon
// as start returns. The captured shared pointer keeps this object alive until finished returns,
// even after its other owners release it.
void AnalysisThread::start() {
  {
    std::lock_guard lock(mutex_);
    alive_ = true;
  }
  ++g_running;
  std::thread([self = shared_from_this()] {
    self->run();
    self->finished();
  }).detach();
}

// alive_ is cleared under the lock before notify_all, so wait's predicate sees the change.
void AnalysisThread::finished() {
  {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }
  --g_running;
  ended_.notify_all();
}

bool AnalysisThread::alive() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

// True when the thread ended within the timeout, false when the timeout ran out first.
bool AnalysisThread::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, timeout, [this] { return !alive_; });
}

std::size_t AnalysisThread::running() {
  return g_running.load();
}

// An InputError shows only its message, while other failures are also written to the log. Every
// message is posted to the app and never shown from this thread.
void AnalysisThread::run() {
  try {
    _run_analysis();
  } catch (const InputError& e) {
    const std::string message = printable(e.what());
    frame_->post([message](QuorvaneApp& app) { app.on_analysis_error(to_wx(message)); });
  } catch (const std::exception& e) {
    // What failed, in words: the user sees no C++ type name.
    const std::string reason = describe_failure(e);
    frame_->post([reason](QuorvaneApp& app) {
      app.append_log(to_wx("\nERROR:\n" + reason + "\n"));
      app.on_analysis_error(to_wx("Unexpected error: " + reason));
    });
  } catch (...) {
    frame_->post([](QuorvaneApp& app) {
      app.append_log("\nERROR:\nan unknown failure\n");
      app.on_analysis_error("Unexpected error: an unknown failure");
    });
  }
}

void AnalysisThread::_run_analysis() {
  WindowObserver observer(frame_, cancel_event_);
  observer.line("Searching for DGX log directories in " + path_text_ + "...");

  RunRequest request;
  request.path = path_;
  request.window = TimeWindow{time_start_, time_end_};
  request.page_name = "analysis.html";
  request.report_progress = true;
  // A raw pointer to the flag; cancel_event_ keeps it alive for the whole run.
  request.stop_listing = cancel_event_.get();
  RunOutcome outcome = analyze_fleet(request, observer);

  // A cancelled run posts no pages, even those already written.
  if (outcome.cancelled) {
    observer.line("\nAnalysis cancelled.");
    frame_->post([](QuorvaneApp& app) { app.on_analysis_cancelled(); });
    return;
  }
  // The summary page, when written, comes last, after the per-directory pages.
  std::vector<fs::path> outputs = outcome.pages;
  if (outcome.summary) outputs.push_back(*outcome.summary);
  frame_->post(
      [outputs = std::move(outputs)](QuorvaneApp& app) { app.on_analysis_complete(outputs); });
}

}  // namespace quorvane
