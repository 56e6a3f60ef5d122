#include "run/run.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "analysis/pipeline.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/task_pool.h"
#include "core/text.h"
#include "core/timestamp.h"
#include "device/port_labels.h"
#include "fleet/summary_report.h"
#include "intake/finder.h"
#include "report/embedded_logs.h"
#include "report/report.h"
#include "run/wording.h"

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
  fs::path page = folder / "summary.html";
  // A page too large for memory is made partly in a spill file in its own folder.
  write_file_atomically(page, summary_page(records, folder, generated_at, folder).pieces());
  return page;
}

namespace {

// Blocks of text waiting for compression in a directory's embedder at most.
constexpr std::size_t kPendingCompressions = 4;

// A directory's record, made beside its page: its text and what the summary reads of it,
// both with kStandInTime for its time until stamped.
struct PendingRecord {
  std::string text;
  SummaryRecord summary;
  std::exception_ptr error;
  bool made = false;  // guarded by the run's mutex when made on another thread
};

const Timestamp kStandInTime = *make_timestamp({2000, 1, 1, 0, 0, 0, 0});

// Puts the time the record was made in the place of the stand-in. The record's text is ASCII
// with every quotation mark inside a string escaped, so its last member but one,
// analysis_timestamp, is found as written.
void stamp_record(PendingRecord& record, const std::string& built_at) {
  const std::string stand_in = "\"analysis_timestamp\": \"" + iso_form(kStandInTime) + "\"";
  const std::size_t at = record.text.rfind(stand_in);
  if (at == std::string::npos) throw std::logic_error("record without analysis_timestamp");
  record.text.replace(at, stand_in.size(), "\"analysis_timestamp\": \"" + built_at + "\"");
  record.summary.analysis_timestamp = built_at;
}

// Thrown inside a directory's analysis that the run no longer needs: it was cancelled, or a
// directory before it failed.
struct Abandoned {};

// One run over the directories, coordinated by the thread that called analyze_fleet.
//
// That thread owns the turn order and the observer: before each directory it asks whether to
// go on, then lets out what the directory told while it was analysed, writes its page and
// record, and starts further directories as earlier ones are written. The pool's workers only
// analyse a directory (embedding its log files as they are read) and hand it back finished:
// what it told, held until its turn, and its results and embedded logs, or its failure. A few
// directories are analysed side by side, within the in-flight budget; pages and records are
// written strictly in the finder's order, so the outputs and everything told are those of a
// run on one thread.
//
// Waiting never nests work of another directory: an analysis waits only for the reading of its
// own files (its parts) and the compression of blocks (awaited tasks, which never wait); the
// calling thread helps with those of the directory whose turn it is while it waits for it, and
// with analyses too only when the pool has no thread of its own.
class Coordinator {
 public:
  Coordinator(const RunRequest& request, RunObserver& observer, RunOutcome& out, TaskPool& pool,
              std::vector<LogListing> listings)
      : request_(request),
        observer_(observer),
        out_(out),
        pool_(pool),
        record_name_(record_name_for(request.page_name)),
        caller_(std::this_thread::get_id()),
        caller_helps_with_(pool.threads() == 1 ? TaskPool::Urgency::background
                                               : TaskPool::Urgency::part),
        // The buffers of the blocks being read (a directory reads a file more than it has
        // threads at once), those waiting for compression and the next ones being filled are
        // kept for reuse while the run lasts, and let go with it.
        blocks_(BlockPool::make(
            BlockPool::bytes_for_blocks(pool.threads() + 1 + kPendingCompressions + 2))),
        // One directory more than threads keeps every worker busy while the directory whose
        // turn it is is written; on one thread the run is strictly one directory after the other.
        window_(pool.threads() == 1 ? 1 : pool.threads() + 1),
        directories_(out.directories.size()) {
    for (std::size_t i = 0; i < directories_.size(); ++i) {
      // A directory's estimate for the in-flight budget (RunRequest): the bytes of its log
      // files and a share for what every directory in work holds however small it is (its
      // read block, the embedded logs kept in memory until they spill).
      directories_[i].estimate = kInFlightDirectoryShare + listings[i].bytes();
      directories_[i].listing = std::move(listings[i]);
    }
  }

  // Runs to the end, the cancellation or the first failure, which it rethrows once every
  // analysis it started has ended.
  void run() {
    try {
      for (std::size_t k = 0; k < directories_.size(); ++k) {
        if (observer_.cancel_requested()) {
          out_.cancelled = true;
          break;
        }
        turn_ = k;
        top_up(k);
        let_out_until_finished(directories_[k]);
        write_outputs(k);
      }
    } catch (...) {
      stop();
      throw;
    }
    stop();
  }

 private:
  using Call = std::function<void(RunObserver&)>;

  struct Directory {
    LogListing listing;  // its log files, listed once when the directories were found
    // Guarded by mutex_.
    std::vector<Call> told;  // what its analysis told, not yet let out
    bool finished = false;   // its analysis is over and has told everything
    // Set by the analysis before `finished`, read by the calling thread after it.
    std::optional<AnalysisResults> results;
    EmbeddedLogs logs;
    std::exception_ptr error;
    std::uint64_t estimate = 0;  // its share of the in-flight budget
  };

  // Starts the directories after k that fit the window and the budget; directory k itself
  // starts whatever its estimate when none before it is in work.
  void top_up(std::size_t k) {
    const std::size_t n = directories_.size();
    for (; started_ < n && started_ < k + window_; ++started_) {
      const std::size_t i = started_;
      if (i > k && in_flight_bytes_ + directories_[i].estimate > request_.in_flight_budget) break;
      in_flight_bytes_ += directories_[i].estimate;
      out_.most_in_flight = std::max(out_.most_in_flight, i + 1 - k);
      pool_.submit([this, i] { analyse(i); }, TaskPool::Urgency::background);
    }
  }

  // Lets out, on this thread, what the directory tells, as it comes, until its analysis is
  // over; helps the pool meanwhile.
  void let_out_until_finished(Directory& d) {
    for (;;) {
      std::vector<Call> calls;
      bool finished = false;
      {
        std::lock_guard lock(mutex_);
        calls.swap(d.told);
        finished = d.finished;
      }
      for (const Call& call : calls) call(observer_);
      if (finished) return;
      pool_.help_until(
          [this, &d] {
            std::lock_guard lock(mutex_);
            return d.finished || !d.told.empty();
          },
          caller_helps_with_, caller_helps_with_ == TaskPool::Urgency::part ? &d : nullptr);
    }
  }

  // Everything an analysis tells passes here. On the calling thread, for the directory whose
  // turn it is (only when the pool has no thread of its own), it goes straight to the
  // observer; otherwise it is held for the calling thread to let out.
  void tell(Directory& d, Call call) {
    if (std::this_thread::get_id() == caller_ && &d == &directories_[turn_]) {
      call(observer_);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      d.told.push_back(std::move(call));
    }
    pool_.notify();
  }

  // What one directory's analysis tells, held or let out (see tell), and its log text handed
  // to its embedder; a directory whose work is no longer needed stops at its next block.
  class DirectoryTelling : public DirectoryObserver {
   public:
    DirectoryTelling(Coordinator& run, Directory& d, LogEmbedder& embedder)
        : run_(run), d_(d), embedder_(embedder) {}
    void progress(std::string_view text) override {
      run_.tell(d_, [text = std::string(text)](RunObserver& o) { o.progress(text); });
    }
    void warning(std::string_view text) override {
      run_.tell(d_, [text = std::string(text)](RunObserver& o) { o.warning(text); });
    }
    void file_done() override {
      run_.tell(d_, [](RunObserver& o) { o.file_done(); });
    }
    void begin_file(std::size_t index) override {
      check();
      embedder_.begin_file(index);
    }
    void text(std::size_t index, std::shared_ptr<const TextBlock> block) override {
      check();
      embedder_.text(index, std::move(block));
    }
    void end_file(std::size_t index, bool complete) override {
      embedder_.end_file(index, complete);
    }

   private:
    void check() const {
      if (run_.abandoned_.load(std::memory_order_relaxed)) throw Abandoned{};
    }
    Coordinator& run_;
    Directory& d_;
    LogEmbedder& embedder_;
  };

  // A worker's task: analyse directory k, embedding its log files as they are read, and hand
  // it back finished. Never throws: a failure is the directory's, told at its turn.
  void analyse(std::size_t k) noexcept {
    Directory& d = directories_[k];
    const fs::path& dir = out_.directories[k];
    if (!abandoned_.load()) {
      try {
        // Beyond 2 MiB a directory's embedded logs wait in a spill file beside its page,
        // not in memory beside its events.
        LogEmbedder embedder(&pool_, LogEmbedder::Spill{dir}, kPendingCompressions);
        DirectoryTelling telling(*this, d, embedder);
        // The directory's files are read side by side as its parts, which the calling thread
        // helps with while the directory has its turn.
        ReadingOptions reading;
        reading.tasks = &pool_;
        reading.owner = &d;
        reading.blocks = blocks_;
        d.results = analyze_directory(d.listing, request_.window, &telling, reading);
        if (d.results) {
          tell(d, [k, dir](RunObserver& o) { o.generating_report(k, dir); });
          // Each file's member is closed as its last chunk is compressed, and told then.
          const std::function<void(std::string_view)> compressed = [&](std::string_view text) {
            telling.progress(text);
          };
          d.logs = embedder.finish(d.listing, request_.report_progress ? compressed : nullptr);
        }
      } catch (...) {
        d.error = std::current_exception();
        d.results.reset();
      }
    }
    // Once the directory counts as finished the coordinator may end at any moment: the pool,
    // which outlives it, is taken first.
    TaskPool& pool = pool_;
    {
      std::lock_guard lock(mutex_);
      d.finished = true;
      ++finished_;
    }
    pool.notify();
  }

  // Where a page in dir finds the fleet summary of this run, relative to it: a run over
  // several directories writes the summary into the folder it started from. A run over one
  // directory writes none, and its page has no such link.
  std::optional<std::string> summary_href(const fs::path& dir) const {
    if (out_.directories.size() < 2) return std::nullopt;
    std::string href;
    for (const fs::path& part : dir.lexically_relative(request_.path)) {
      if (part != ".") href += "../";
    }
    return href + "summary.html";
  }

  // The directory's page and record, written in its turn; its failure ends the run.
  void write_outputs(std::size_t k) {
    Directory& d = directories_[k];
    const fs::path& dir = out_.directories[k];
    const std::size_t n = directories_.size();
    if (d.error) std::rethrow_exception(d.error);
    if (!d.results) {
      observer_.directory_skipped(k, dir);
      observer_.directory_done(k, n);
    } else {
      const AnalysisResults& results = *d.results;
      const fs::path page_path = dir / platform::path_from_utf8(request_.page_name);
      // The record is made while the page is written, with a stand-in for its time, which is
      // taken once the page is written, as the record is written after it.
      PendingRecord record;
      const auto make_record = [&record, &results, &page_path] {
        try {
          const AnalysisRecord made = build_analysis_json(results, page_path, kStandInTime);
          record.text = analysis_record_text(made);
          record.summary = summary_record_of(made);
        } catch (...) {
          record.error = std::current_exception();
        }
      };
      if (background_helpers()) {
        pool_.submit(
            [this, &record, make_record] {
              make_record();
              std::lock_guard lock(mutex_);
              record.made = true;
            },
            TaskPool::Urgency::awaited);
      } else {
        make_record();
        record.made = true;
      }
      // Set once the page is written, so that its last holder is the task that lets it go.
      std::shared_ptr<const SpillFile> spill;
      const std::function<bool()> record_made = [this, &record] {
        std::lock_guard lock(mutex_);
        return record.made;
      };
      // Waits for the record on every way out: it refers to this frame.
      struct AwaitRecord {
        TaskPool& pool;
        const std::function<bool()>& made;
        ~AwaitRecord() { pool.help_until(made, TaskPool::Urgency::awaited); }
      } await_record{pool_, record_made};
      {
        const std::function<void(std::string_view)> progress = [this](std::string_view line) {
          observer_.progress(line);
        };
        const Timestamp page_time = observer_.now();
        // The page is let go as soon as it is written: it is most of a directory's memory.
        const ReportPage page =
            generate_report(results, std::move(d.logs), page_time,
                            request_.report_progress ? progress : nullptr, summary_href(dir));
        observer_.page_built(k, page.chars(), request_.page_name);
        // The page it replaces, and the spill file the new one was written from, are freed
        // off this thread once the new page is in place.
        ReplacedFile old_page(page_path);
        write_file_atomically(page_path, page.pieces());
        if (background_helpers()) {
          if (old_page.held()) let_go_later(std::make_shared<ReplacedFile>(std::move(old_page)));
          spill = page.logs.spill();
        }
      }
      if (spill) let_go_later(std::move(spill));
      {
        const std::string built_at = iso_form(observer_.now());
        pool_.help_until(record_made, TaskPool::Urgency::awaited);
        if (record.error) std::rethrow_exception(record.error);
        stamp_record(record, built_at);
        const fs::path record_path = dir / platform::path_from_utf8(record_name_);
        ReplacedFile old_record(record_path);
        write_file_atomically(record_path, record.text);
        if (old_record.held() && background_helpers())
          let_go_later(std::make_shared<ReplacedFile>(std::move(old_record)));
        // Only what the summary reads waits for it: the timeline, most of a record, does not.
        out_.summaries.push_back(std::move(record.summary));
      }
      out_.pages.push_back(page_path);
      const std::size_t findings = results.findings.size();
      const SeverityCounts counts = count_by_severity(results.findings);
      d.results.reset();
      observer_.report_written(k, page_path, findings, counts);
      observer_.directory_done(k, n);
    }
    in_flight_bytes_ -= d.estimate;
  }

  // Whether the pool has threads of its own to take work off the calling thread.
  bool background_helpers() const { return pool_.threads() > 1; }

  // Lets go of a file (a replaced page or record, a spill file) on the thread for blocking
  // work, where its last holder goes: freeing its storage waits for the file system, and on
  // some for the disk.
  void let_go_later(std::shared_ptr<const void> held) {
    blocking_.submit([held = std::move(held)] {});
  }

  // Ends every analysis still in work (at its next block) and waits for all of them.
  void stop() noexcept {
    abandoned_.store(true);
    pool_.help_until([this] {
      std::lock_guard lock(mutex_);
      return finished_ == started_;
    });
  }

  const RunRequest& request_;
  RunObserver& observer_;
  RunOutcome& out_;
  TaskPool& pool_;
  const std::string record_name_;
  const std::thread::id caller_;
  const TaskPool::Urgency caller_helps_with_;
  const std::shared_ptr<BlockPool> blocks_;
  const std::size_t window_;
  std::vector<Directory> directories_;

  // The calling thread's own state.
  std::size_t turn_ = 0;               // the directory whose turn it is
  std::size_t started_ = 0;            // directories given to the pool
  std::uint64_t in_flight_bytes_ = 0;  // the estimates of those started and not yet written

  std::mutex mutex_;  // guards the directories' told and finished, and finished_
  std::size_t finished_ = 0;
  std::atomic<bool> abandoned_{false};

  // Last, so that it lets go of what it holds before the rest of the run is taken down.
  BlockingTasks blocking_;
};

}  // namespace

RunOutcome analyze_fleet(const RunRequest& request, RunObserver& observer) {
  if (const auto problem = page_name_problem(request.page_name))
    throw std::invalid_argument("page name " + *problem);
  RunOutcome out;
  out.directories = find_dgx_directories(request.path);
  // Each directory's log files are selected and their sizes taken once, here: the count and
  // the budget use them, and so do the reading and the embedding.
  std::vector<LogListing> listings;
  listings.reserve(out.directories.size());
  std::size_t total_files = 0;
  for (const auto& dir : out.directories) {
    if (request.stop_listing != nullptr && request.stop_listing->load()) {
      out.cancelled = true;
      return out;
    }
    listings.push_back(list_log_files(dir));
    total_files += listings.back().files.size();
  }
  observer.directories_found(out.directories, total_files);

  {
    TaskPool pool(request.threads > 0 ? request.threads : run_thread_count());
    Coordinator(request, observer, out, pool, std::move(listings)).run();
  }
  if (out.cancelled) return out;

  // Several switchers (or several collections of one) are compared on one page in the
  // folder the user started from. A cancelled run never gets this far.
  if (out.summaries.size() > 1) {
    observer.progress(wording::kGeneratingSummary);
    out.summary = write_fleet_summary(out.summaries, request.path, observer.now());
    observer.progress(wording::summary_written(*out.summary));
  }
  return out;
}

}  // namespace quorvane
