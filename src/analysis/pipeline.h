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
// default; all are called on the pipeline's thread, in the order of what they report.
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
  // them again. The file at this place of the listing is about to be read:
  virtual void begin_file(std::size_t /*index*/) {}
  // the next block of its text (see LogTextReader);
  // NOLINTNEXTLINE(performance-unnecessary-value-param): an override keeps the block it is given
  virtual void text(std::shared_ptr<const TextBlock> /*block*/) {}
  // it was read to its end (complete), or reading it failed part way.
  virtual void end_file(bool /*complete*/) {}
};

// Analyses the listed files of one directory; absent when there is no file or no event. What
// it tells goes to the observer; without one the pipeline is silent. A file that fails to read
// is passed over with a warning. Running out of memory is not a reading failure: it
// propagates like every failure outside the reading, and so does any failure of the observer.
std::optional<AnalysisResults> analyze_directory(const LogListing& listing,
                                                 const TimeWindow& window = {},
                                                 DirectoryObserver* observer = nullptr);

// The same for a directory's selected files (list_log_files).
std::optional<AnalysisResults> analyze_directory(const std::filesystem::path& dgx_dir,
                                                 const TimeWindow& window = {},
                                                 DirectoryObserver* observer = nullptr);

}  // namespace quorvane
