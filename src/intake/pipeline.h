// The per-directory pipeline: select and order the log files, read them line by line, apply
// the time window, classify, and run every analysis in a fixed order.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_meta.h"
#include "core/timestamp.h"
#include "intake/analysis_results.h"

namespace quorvane {

using ProgressCallback = std::function<void(std::string_view)>;
using FileProgressCallback = std::function<void()>;

// The selected log files of a directory in processing order: names ending in ".log" except
// ActiveLogtail.log, those of the unsynchronised clock era (a name beginning with four digits
// of value 2050 or more) first, then by name compared byte by byte.
std::vector<std::string> select_log_files(const std::filesystem::path& dgx_dir);

// Analyses one log directory; absent when it has no log file or yields no event. Progress
// texts go to progress_callback, or to standard output (flushed) when none is given.
std::optional<AnalysisResults> analyze_directory(
    const std::filesystem::path& dgx_dir, std::optional<Timestamp> time_start = std::nullopt,
    std::optional<Timestamp> time_end = std::nullopt,
    const ProgressCallback& progress_callback = nullptr,
    const FileProgressCallback& file_progress_callback = nullptr);

}  // namespace quorvane
