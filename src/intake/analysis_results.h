// AnalysisResults: everything the pipeline found in one log directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/file_meta.h"
#include "core/timestamp.h"

namespace quorvane {

// Present exactly when at least one bound of the time window was given.
struct TimeFilter {
  std::optional<Timestamp> start;
  std::optional<Timestamp> end;
};

struct AnalysisResults {
  std::string dir_name;
  std::filesystem::path dgx_dir;
  std::vector<std::string> log_files;
  FileMetaMap file_meta;
  std::optional<TimeFilter> time_filter;
};

}  // namespace quorvane
