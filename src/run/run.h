// One run over the path the user gave: find the log directories, and for each one analyse it,
// write its report page and its analysis record, keeping what the fleet summary reads of each
// record and the page paths in processing order; when more than one record was written, write
// the fleet summary. Both front ends drive the engine through analyze_fleet; everything the run
// has to tell goes to a RunObserver, and the library itself never prints and never ends the
// process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/severity.h"
#include "core/time_window.h"
#include "core/timestamp.h"
#include "fleet/analysis_record.h"
#include "fleet/summary_record.h"

namespace quorvane {

inline constexpr std::uint64_t kDefaultInFlightBudget = std::uint64_t{384} << 20;
inline constexpr std::uint64_t kInFlightDirectoryShare = std::uint64_t{16} << 20;

struct RunRequest {
  std::filesystem::path path;  // as the user gave it
  TimeWindow window;
  std::string page_name = "analysis.html";  // the record's name is derived from it
  // Pass the report generator's progress texts to the observer too (the window shows them,
  // the command line does not).
  bool report_progress = false;
  // Threads to run on; 0 takes run_thread_count() (QUORVANE_THREADS, else every core). The
  // outputs and everything told to the observer are the same whatever the number.
  std::size_t threads = 0;
  // Directories are analysed side by side only while their estimates together stay within
  // this many bytes, whatever the number of threads, so that a few large folders do not take
  // memory for all of them at once. A directory's estimate is the size of its log files and
  // kInFlightDirectoryShare; one starts anyway when no other is in work.
  std::uint64_t in_flight_budget = kDefaultInFlightBudget;
  // When given and set, the listing of the directories' files stops and the run ends
  // cancelled before any directory is analysed (listing many thousands of folders takes a
  // while). Once the directories are found, cancellation is asked of the observer, before each
  // directory.
  const std::atomic<bool>* stop_listing = nullptr;
};

// What a run tells its front end. Every method has a harmless default. Every call is made on
// the thread that called analyze_fleet, one at a time, in the order of what it reports, exactly
// as a run on one thread makes them: directories are analysed side by side on other threads,
// but what a directory tells is held until every directory before it has told everything, and
// then let out on the calling thread. An observer therefore needs no lock of its own, and an
// exception it throws ends the run like any other failure. `index` is the directory's 0-based
// place in the finder's order.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // One progress text of the pipeline or the report generator, without line end.
  virtual void progress(std::string_view /*line*/) {}
  // One reading warning of the pipeline ("    Warning: Error reading ..."), without line end.
  virtual void warning(std::string_view /*line*/) {}
  // The directories found, and the number of log files selected in all of them together.
  virtual void directories_found(const std::vector<std::filesystem::path>& /*dirs*/,
                                 std::size_t /*total_log_files*/) {}
  // One log file was read to its end.
  virtual void file_done() {}
  // The directory yielded no events; nothing was written for it.
  virtual void directory_skipped(std::size_t /*index*/, const std::filesystem::path& /*dir*/) {}
  // The directory's analysis is done and its page is about to be built.
  virtual void generating_report(std::size_t /*index*/, const std::filesystem::path& /*dir*/) {}
  // The page text is built (page_chars characters) and is about to be written as page_name.
  virtual void page_built(std::size_t /*index*/, std::size_t /*page_chars*/,
                          const std::string& /*page_name*/) {}
  // Page and record are written; findings is the directory's number of findings.
  virtual void report_written(std::size_t /*index*/, const std::filesystem::path& /*page*/,
                              std::size_t /*findings*/, const SeverityCounts& /*counts*/) {}
  // The directory is finished, written or skipped; `directories` is how many there are.
  virtual void directory_done(std::size_t /*index*/, std::size_t /*directories*/) {}
  // Asked before each directory; true ends the run there.
  virtual bool cancel_requested() { return false; }
  // The clock of the run: the page footers and the records' analysis_timestamp come from it.
  virtual Timestamp now() { return local_now(); }
};

struct RunOutcome {
  std::vector<std::filesystem::path> directories;  // in the finder's order
  // What the fleet summary reads of each record written, in processing order; the records
  // themselves are let go once written (their files hold them whole).
  std::vector<SummaryRecord> summaries;
  std::vector<std::filesystem::path> pages;      // in processing order
  std::optional<std::filesystem::path> summary;  // the fleet summary page, when one is written
  bool cancelled = false;
  std::size_t most_in_flight = 0;  // the most directories in work at once
};

// Runs over request.path. Throws InputError when the finder fails and std::invalid_argument
// for a page name that cannot serve (nothing is written then); any failure to write an output
// propagates, and the files written before it stay.
RunOutcome analyze_fleet(const RunRequest& request, RunObserver& observer);

// Why a page name cannot serve, or absent when it can. The page is written into every log
// folder, so it must be a plain file name (no folder part, not "." or ".."), and neither it
// nor its record may take the place of anything the run reads or writes there: a log file
// ("*.log"), the port-label file, the fleet summary, or each other. Names are compared
// without regard to ASCII letter case, as a case-insensitive file system would.
std::optional<std::string> page_name_problem(const std::string& page_name);

// Writes the fleet summary of the records (in the order given) into folder as summary.html,
// its report links relative to folder and its footer showing generated_at; returns the page's
// path, folder joined with the file name.
std::filesystem::path write_fleet_summary(const std::vector<SummaryRecord>& records,
                                          const std::filesystem::path& folder,
                                          Timestamp generated_at);

// The record's name beside a page: the page name's extension replaced by ".json", or ".json"
// appended to a name without extension.
std::string record_name_for(const std::string& page_name);

}  // namespace quorvane
