// The per-directory pipeline: select and order the log files, read them line by line, apply
// the time window, classify, and run every analysis in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/analysis_results.h"
#include "core/file_meta.h"
#include "core/log_text.h"
#include "core/task_pool.h"
#include "core/time_window.h"
#include "core/timestamp.h"

namespace quorvane {

// The selected log files of one directory, in processing order, each with the path it is read
// by and its size, both taken once when the directory is listed: the run counts and budgets
// them, the pipeline reads them as far as that size, and the embedding states it.
struct LogListing {
  struct File {
    std::string name;
    std::filesystem::path path;  // what is read: the entry, or where its link leads inside
    std::int64_t size = 0;       // bytes; 0 when error is set
    std::error_code error;       // why the file cannot be read: a link leading outside the
                                 // folder, or no size to be had
  };
  std::filesystem::path dir;
  std::vector<File> files;

  std::vector<std::string> names() const;
  // The sizes of the files that have one, together.
  std::uint64_t bytes() const;
};

// The listing of a directory's selected log files (see select_log_files).
LogListing list_log_files(const std::filesystem::path& dgx_dir);
// The listing of the named files of a directory, in the order given.
LogListing list_log_files(const std::filesystem::path& dgx_dir,
                          const std::vector<std::string>& names);

// Everything the pipeline tells while it analyses one directory. Every method has a harmless
// default. progress, warning and file_done are called on the pipeline's thread, in the order of
// what they report, the order of a reading of one file after the other whether or not the
// files are read side by side.
class DirectoryObserver {
 public:
  virtual ~DirectoryObserver() = default;
  // One progress text, without line end.
  virtual void progress(std::string_view /*text*/) {}
  // One reading warning ("    Warning: Error reading {name}: {reason}"), without line end;
  // by default a progress text like any other.
  virtual void warning(std::string_view text) { progress(text); }
  // A log file was read to its end (not called for one that failed).
  virtual void file_done() {}

  // The text of each log file as it is read, so that whoever embeds the files need not read
  // them again. The calls for one file come in order from the thread that reads it; files read
  // side by side are told about at once from their threads, each file by its place in the
  // listing. The file at this place of the listing is about to be read:
  virtual void begin_file(std::size_t /*index*/) {}
  // the next block of its text (see LogTextReader);
  // NOLINTNEXTLINE(performance-unnecessary-value-param): an override keeps the block it is given
  virtual void text(std::size_t /*index*/, std::shared_ptr<const TextBlock> /*block*/) {}
  // it was read to its end (complete), or reading it failed part way.
  virtual void end_file(std::size_t /*index*/, bool /*complete*/) {}
};

// How the pipeline reads a directory's files.
struct ReadingOptions {
  // With a pool of more than one thread, the files are read side by side, each as a part
  // (TaskPool::Urgency::part) of the task that analyses the directory, given with `owner` (the
  // pipeline's own state when null); the events and metadata of the files are merged in the
  // listing's order, so the analysis sees what a reading of one file after the other gives.
  // Without one, the files are read one after the other on the calling thread.
  TaskPool* tasks = nullptr;
  const void* owner = nullptr;
  // At most this many files are read, or wait to be merged, at once; 0 takes the pool's
  // threads and one more.
  std::size_t files_in_flight = 0;
  // Where the readers take the buffers of their blocks; fresh memory without a pool.
  std::shared_ptr<BlockPool> blocks;
};

// Analyses the listed files of one directory; absent when there is no file or no event. What
// it tells goes to the observer; without one the pipeline is silent. A file that fails to read
// is passed over with a warning. Running out of memory is not a reading failure: it
// propagates like every failure outside the reading, and so does any failure of the observer.
std::optional<AnalysisResults> analyze_directory(const LogListing& listing,
                                                 const TimeWindow& window = {},
                                                 DirectoryObserver* observer = nullptr,
                                                 const ReadingOptions& reading = {});

// The same for a directory's selected files (list_log_files).
std::optional<AnalysisResults> analyze_directory(const std::filesystem::path& dgx_dir,
                                                 const TimeWindow& window = {},
                                                 DirectoryObserver* observer = nullptr);

}  // namespace quorvane
