// The per-directory pipeline: select and order the log files, read them line by line, apply
// the time window, classify, and run every analysis in a fixed order.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_results.h"
#include "core/file_meta.h"
#include "core/log_text.h"
#include "core/timestamp.h"

namespace quorvane {

using ProgressCallback = std::function<void(std::string_view)>;
using FileProgressCallback = std::function<void()>;

// Receives the text of each log file as the pipeline reads it, so that whoever embeds the
// files need not read them again. Called on the pipeline's thread, in listing order.
class LogTextSink {
 public:
  virtual ~LogTextSink() = default;
  // The file at this place of the selected files is about to be read.
  virtual void begin_file(std::size_t index) = 0;
  // The next block of its text (see LogTextReader).
  virtual void text(std::shared_ptr<const TextBlock> block) = 0;
  // The file was read to its end (complete), or reading it failed part way.
  virtual void end_file(bool complete) = 0;
};

// Analyses one log directory; absent when it has no log file or yields no event. Progress
// texts, without line end, go to progress_callback; without one the pipeline is silent.
// file_progress_callback is called after each file read to its end. A file that fails to read
// is passed over with "    Warning: Error reading {name}: {reason}", given to
// warning_callback, or to progress_callback when there is none. Running out of memory is not
// a reading failure: it propagates like every failure outside the reading, and so does any
// failure of the text sink.
std::optional<AnalysisResults> analyze_directory(
    const std::filesystem::path& dgx_dir, std::optional<Timestamp> time_start = std::nullopt,
    std::optional<Timestamp> time_end = std::nullopt,
    const ProgressCallback& progress_callback = nullptr,
    const FileProgressCallback& file_progress_callback = nullptr,
    const ProgressCallback& warning_callback = nullptr, LogTextSink* text_sink = nullptr);

}  // namespace quorvane
