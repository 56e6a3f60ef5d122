// The per-directory pipeline: select and order the log files, read them line by line, apply
// the time window, classify, and run every analysis in a fixed order.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_results.h"
#include "core/file_meta.h"
#include "core/timestamp.h"

namespace quorvane {

using ProgressCallback = std::function<void(std::string_view)>;
using FileProgressCallback = std::function<void()>;

// Analyses one log directory; absent when it has no log file or yields no event. Progress
// texts, without line end, go to progress_callback; without one the pipeline is silent.
// file_progress_callback is called after each file read to its end. A file that fails to read
// is passed over with "    Warning: Error reading {name}: {reason}", given to
// warning_callback, or to progress_callback when there is none. Running out of memory is not
// a reading failure: it propagates like every failure outside the reading.
std::optional<AnalysisResults> analyze_directory(
    const std::filesystem::path& dgx_dir, std::optional<Timestamp> time_start = std::nullopt,
    std::optional<Timestamp> time_end = std::nullopt,
    const ProgressCallback& progress_callback = nullptr,
    const FileProgressCallback& file_progress_callback = nullptr,
    const ProgressCallback& warning_callback = nullptr);

}  // namespace quorvane
