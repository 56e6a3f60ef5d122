#include "run/run.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "analysis/pipeline.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/task_pool.h"
#include "core/text.h"
#include "device/port_labels.h"
#include "fleet/summary_report.h"
#include "intake/finder.h"
#include "intake/log_files.h"
#include "report/embedded_logs.h"
#include "report/report.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// Whether Windows takes a text as a file name: none of its reserved characters, no control
// character, no blank or point at the end, and not a device's name (CON, NUL, COM1, ...),
// which stays a device whatever extension follows it.
bool windows_file_name(const std::string& name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  std::string stem = lower(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::string_view kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const std::string_view device : kDevices)
    if (stem == device) return false;
  return !(stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           stem[3] >= '0' && stem[3] <= '9');
}

}  // namespace

std::optional<std::string> page_name_problem(const std::string& page_name) {
  const std::string shown = "'" + page_name + "'";
  if (page_name.empty()) return std::string("expected a file name, not an empty one");
  if (std::any_of(page_name.begin(), page_name.end(), platform::is_separator) || page_name == "." ||
      page_name == "..")
    return shown + " is not a file name: the page is written into each log folder";
  if (platform::kWindows && !windows_file_name(page_name))
    return shown + " is not a file name Windows allows";
  // The longest file name the system's file systems take (NAME_MAX).
  constexpr std::size_t kNameMax = 255;
  if (page_name.size() > kNameMax || record_name_for(page_name).size() > kNameMax)
    return shown + " is longer than a file name may be (255 bytes, with the record's name)";
  const std::string page = lower(page_name);
  if (page.ends_with(".log")) return shown + " would be read as a log file";
  if (page == lower(kPortLabelFile)) return shown + " would replace the port-label file";
  if (page == "summary.html") return shown + " would be replaced by the fleet summary";
  if (lower(record_name_for(page_name)) == page)
    return shown + " would be replaced by its own record, " + record_name_for(page_name);
  return std::nullopt;
}

std::string record_name_for(const std::string& page_name) {
  fs::path p = platform::path_from_utf8(page_name);
  if (!p.has_extension()) return page_name + ".json";
  p.replace_extension(".json");
  return platform::utf8_of(p);
}

fs::path write_fleet_summary(const std::vector<SummaryRecord>& records, const fs::path& folder,
                             Timestamp generated_at) {
  const fs::path page = folder / "summary.html";
  // A page too large for memory is made partly in a spill file in its own folder.
  write_file_atomically(page, summary_page(records, folder, generated_at, folder).pieces());
  return page;
}

namespace {

// The estimate of one directory for the in-flight budget (RunRequest): the bytes of its log
// files and a share for what every directory in work holds however small it is (its read
// block, the embedded logs kept in memory until they spill).
std::uint64_t in_flight_estimate(const fs::path& dir, const std::vector<std::string>& log_files) {
  std::uint64_t bytes = kInFlightDirectoryShare;
  for (const auto& name : log_files) {
    std::error_code ec;
    const auto size = fs::file_size(dir / platform::path_from_utf8(name), ec);
    if (!ec) bytes += size;
  }
  return bytes;
}

// Thrown inside a directory's work that the run no longer needs: it was cancelled, or a
// directory before it failed.
struct Abandoned {};

// Hands the pipeline's text to the directory's embedder, and stops a directory whose work is
// no longer needed at its next block.
class EmbeddingSink : public LogTextSink {
 public:
  EmbeddingSink(LogEmbedder& embedder, const std::atomic<bool>& abandoned)
      : embedder_(embedder), abandoned_(abandoned) {}
  void begin_file(std::size_t index) override {
    check();
    embedder_.begin_file(index);
  }
  void text(std::shared_ptr<const TextBlock> block) override {
    check();
    embedder_.add(std::move(block));
  }
  void end_file(bool complete) override { embedder_.end_file(complete); }

 private:
  void check() const {
    if (abandoned_.load(std::memory_order_relaxed)) throw Abandoned{};
  }
  LogEmbedder& embedder_;
  const std::atomic<bool>& abandoned_;
};

// One run over the directories. Each directory's analysis (which embeds the log files as it
// reads them) is a task; a few directories are analysed side by side. Pages and records are
// written strictly in the finder's order, each by a task that starts only when the directory
// before it is finished, so the outputs and everything told are those of a run on one thread.
class FleetRun {
 public:
  FleetRun(const RunRequest& request, RunObserver& observer, RunOutcome& out, TaskPool& pool,
           const std::vector<std::uint64_t>& estimates)
      : request_(request),
        observer_(observer),
        out_(out),
        pool_(pool),
        record_name_(record_name_for(request.page_name)),
        jobs_(out.directories.size()),
        // One directory more than threads keeps every thread busy while the head directory
        // is written; on one thread the run is strictly one directory after the other.
        window_(pool.threads() == 1 ? 1 : pool.threads() + 1) {
    for (std::size_t i = 0; i < jobs_.size(); ++i) jobs_[i].estimate = estimates[i];
  }

  // Runs to the end, or to the cancellation or failure; rethrows a failure.
  void run() {
    try {
      std::lock_guard lock(tell_);
      advance(0);
    } catch (...) {
      fail(std::current_exception());
    }
    pool_.help_until([this] { return finished_.load() && in_flight_.load() == 0; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Job {
    std::vector<std::function<void(RunObserver&)>> held;  // told before the job's turn
    bool live = false;           // its turn has come: what it tells goes straight to the observer
    bool analysed = false;       // the analysis task is over, with results or an error
    std::uint64_t estimate = 0;  // its share of the in-flight budget
    std::optional<AnalysisResults> results;
    EmbeddedLogs logs;
    std::exception_ptr error;
  };

  // Everything a job tells passes here: to the observer when it is the job's turn, else held.
  template <typename F>
  void tell(Job& job, F&& call) {
    std::lock_guard lock(tell_);
    if (job.live) {
      call(observer_);
    } else {
      job.held.emplace_back(std::forward<F>(call));
    }
  }

  template <typename F>
  auto ask(F&& call) {
    std::lock_guard lock(tell_);
    return call(observer_);
  }

  // Queues a task of the run. Whatever a task throws (the observer, a lack of memory) ends the
  // run with that failure; it never leaves the task, so no pool thread ends the process and the
  // run waits for every task it queued.
  void submit(std::function<void()> task, TaskPool::Urgency urgency) {
    in_flight_.fetch_add(1);
    try {
      pool_.submit(
          [this, task = std::move(task)] {
            try {
              task();
            } catch (...) {
              fail(std::current_exception());
            }
            in_flight_.fetch_sub(1);
          },
          urgency);
    } catch (...) {
      in_flight_.fetch_sub(1);
      throw;
    }
  }

  // The run's first failure; the run stops at the next directory boundary and rethrows it.
  void fail(std::exception_ptr error) noexcept {
    std::lock_guard lock(tell_);
    if (!failure_) failure_ = std::move(error);
    abandoned_.store(true);
    finish();
  }

  // Directory k's turn, after every directory before it is finished (called under tell_):
  // ask whether to go on, let out what it has told so far, and keep the window of directories
  // in work full.
  void advance(std::size_t k) {
    const std::size_t n = jobs_.size();
    if (k == n || abandoned_.load()) {
      finish();
      return;
    }
    if (observer_.cancel_requested()) {
      out_.cancelled = true;
      abandoned_.store(true);
      finish();
      return;
    }
    Job& job = jobs_[k];
    for (auto& call : job.held) call(observer_);
    job.held.clear();
    job.live = true;
    for (; started_ < n && started_ < k + window_; ++started_) {
      const std::size_t i = started_;
      // A directory waits, beyond the head, while it would take those in work past the budget.
      if (i > k && in_flight_bytes_ + jobs_[i].estimate > request_.in_flight_budget) break;
      in_flight_bytes_ += jobs_[i].estimate;
      out_.most_in_flight = std::max(out_.most_in_flight, i + 1 - k);
      submit([this, i] { analyse(i); }, TaskPool::Urgency::later);
    }
    if (job.analysed) submit([this, k] { write_outputs(k); }, TaskPool::Urgency::first);
  }

  void finish() {
    finished_.store(true);
    pool_.notify();
  }

  void analyse(std::size_t k) {
    Job& job = jobs_[k];
    const fs::path& dir = out_.directories[k];
    if (!abandoned_.load()) {
      try {
        // Beyond 16 MiB a directory's embedded logs wait in a spill file beside its page,
        // not in memory beside its events.
        LogEmbedder embedder(&pool_, LogEmbedder::Spill{dir});
        EmbeddingSink sink(embedder, abandoned_);
        const ProgressCallback progress = [this, &job](std::string_view line) {
          tell(job, [text = std::string(line)](RunObserver& o) { o.progress(text); });
        };
        const ProgressCallback warning = [this, &job](std::string_view line) {
          tell(job, [text = std::string(line)](RunObserver& o) { o.warning(text); });
        };
        const FileProgressCallback file_done = [this, &job] {
          tell(job, [](RunObserver& o) { o.file_done(); });
        };
        job.results = analyze_directory(dir, request_.window.start, request_.window.end, progress,
                                        file_done, warning, &sink);
        if (job.results) job.logs = embedder.finish(job.results->log_files);
      } catch (...) {
        job.error = std::current_exception();
        job.results.reset();
      }
    }
    std::lock_guard lock(tell_);
    job.analysed = true;
    if (job.live && !abandoned_.load()) {
      submit([this, k] { write_outputs(k); }, TaskPool::Urgency::first);
    }
  }

  // The directory's page and record, written in its turn.
  void write_outputs(std::size_t k) {
    Job& job = jobs_[k];
    const fs::path& dir = out_.directories[k];
    const std::size_t n = jobs_.size();
    try {
      if (job.error) std::rethrow_exception(job.error);
      if (!job.results) {
        ask([&](RunObserver& o) {
          o.directory_skipped(k, dir);
          o.directory_done(k, n);
        });
      } else {
        const AnalysisResults& results = *job.results;
        ask([&](RunObserver& o) { o.generating_report(k, dir); });
        const fs::path page_path = dir / platform::path_from_utf8(request_.page_name);
        {
          const std::function<void(std::string_view)> progress = [this](std::string_view line) {
            ask([&](RunObserver& o) { o.progress(line); });
          };
          const Timestamp page_time = ask([](RunObserver& o) { return o.now(); });
          // The page is let go as soon as it is written: it is most of a directory's memory.
          const ReportPage page =
              generate_report_page(results, std::move(job.logs), page_time,
                                   request_.report_progress ? progress : nullptr);
          ask([&](RunObserver& o) { o.page_built(k, page.chars(), request_.page_name); });
          write_file_atomically(page_path, page.pieces());
        }
        const Timestamp record_time = ask([](RunObserver& o) { return o.now(); });
        {
          const AnalysisRecord record = build_analysis_json(results, page_path, record_time);
          write_file_atomically(dir / platform::path_from_utf8(record_name_),
                                analysis_record_text(record));
          // Only what the summary reads waits for it: the timeline, most of a record, does not.
          out_.summaries.push_back(summary_record_of(record));
        }
        out_.pages.push_back(page_path);
        const std::size_t findings = results.findings.size();
        const SeverityCounts counts = count_by_severity(results.findings);
        job.results.reset();
        ask([&](RunObserver& o) {
          o.report_written(k, page_path, findings, counts);
          o.directory_done(k, n);
        });
      }
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    std::lock_guard lock(tell_);
    in_flight_bytes_ -= job.estimate;
    advance(k + 1);
  }

  const RunRequest& request_;
  RunObserver& observer_;
  RunOutcome& out_;
  TaskPool& pool_;
  const std::string record_name_;
  std::vector<Job> jobs_;
  const std::size_t window_;

  std::mutex tell_;  // one observer call at a time; guards the jobs' turns and started_
  std::size_t started_ = 0;
  std::uint64_t in_flight_bytes_ = 0;  // the estimates of the directories started, not written
  std::atomic<bool> abandoned_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::size_t> in_flight_{0};
  std::exception_ptr failure_;
};

}  // namespace

RunOutcome analyze_fleet(const RunRequest& request, RunObserver& observer) {
  if (const auto problem = page_name_problem(request.page_name))
    throw std::invalid_argument("page name " + *problem);
  RunOutcome out;
  out.directories = find_dgx_directories(request.path);
  std::size_t total_files = 0;
  std::vector<std::uint64_t> estimates;
  estimates.reserve(out.directories.size());
  for (const auto& dir : out.directories) {
    if (request.stop_listing != nullptr && request.stop_listing->load()) {
      out.cancelled = true;
      return out;
    }
    const auto files = select_log_files(dir);
    total_files += files.size();
    estimates.push_back(in_flight_estimate(dir, files));
  }
  observer.directories_found(out.directories, total_files);

  {
    TaskPool pool(request.threads > 0 ? request.threads : run_thread_count());
    FleetRun run(request, observer, out, pool, estimates);
    run.run();
  }
  if (out.cancelled) return out;

  // Several switchers (or several collections of one) are compared on one page in the
  // folder the user started from. A cancelled run never gets this far.
  if (out.summaries.size() > 1) {
    observer.progress("Generating fleet summary...");
    out.summary = write_fleet_summary(out.summaries, request.path, observer.now());
    observer.progress("Summary written: " + normal_form(*out.summary));
  }
  return out;
}

}  // namespace quorvane
