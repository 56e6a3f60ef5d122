// The worker that runs one analysis off the window's thread and reports to the window only by
// posting calls to it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <wx/string.h>

#include "core/timestamp.h"
#include "gui/window_link.h"

namespace quorvane {

class AnalysisThread : public std::enable_shared_from_this<AnalysisThread> {
 public:
  // path is the folder picker's text; the bounds are the optional time window. Constructed on
  // the window's thread; nothing of wxWidgets crosses to the worker.
  AnalysisThread(std::shared_ptr<WindowLink> frame, const wxString& path,
                 std::optional<Timestamp> time_start, std::optional<Timestamp> time_end,
                 std::shared_ptr<std::atomic<bool>> cancel_event);

  // Starts the body on a background thread that does not keep the process alive: the thread
  // is detached and owns a reference to this object until it ends.
  void start();

  // The body: runs the analysis and posts its texts and its ending to the window.
  void run();

  // True from start() until the body has returned.
  bool alive() const;

  // Waits for the body to end; true when it ended within the timeout.
  bool wait(std::chrono::milliseconds timeout) const;

  // Bodies running in this process; the program ends without waiting on them.
  static std::size_t running();

 private:
  void _run_analysis();
  void finished();

  std::shared_ptr<WindowLink> frame_;
  std::string path_text_;  // the picker's text as UTF-8, for the texts shown
  std::filesystem::path path_;
  std::optional<Timestamp> time_start_;
  std::optional<Timestamp> time_end_;
  std::shared_ptr<std::atomic<bool>> cancel_event_;

  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  bool alive_ = false;
};

}  // namespace quorvane
