// AnalysisResults: everything the pipeline found in one log directory.
//
// The event list it was built from is not part of it: each analysis condenses what it needs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/file_meta.h"
#include "core/ordered_map.h"
#include "core/time_window.h"
#include "core/timestamp.h"
#include "device/master_output.h"
#include "device/port_labels.h"
#include "device/shell_output.h"
#include "findings/error_summary.h"
#include "findings/findings.h"
#include "findings/timeline.h"
#include "health/board_health.h"
#include "health/i2c_cascades.h"
#include "health/sessions.h"

namespace quorvane {

struct AnalysisResults {
  // The directory's own name: the last component of its path as given.
  std::string dir_name;
  // The directory's path as the caller gave it.
  std::filesystem::path dgx_dir;
  // Every selected log file in processing order, files that failed to read included.
  std::vector<std::string> log_files;
  // One entry per file read to its end, in processing order.
  FileMetaMap file_meta;
  // The sessions that remain after the session range filter.
  std::vector<Session> sessions;
  SystemInfo system_info;
  OrderedMap<BCPUHealth> bcpu_health;
  EdidAnalysis edid_analysis;
  std::vector<I2CCascade> i2c_cascades;
  ErrorSummary error_summary;
  std::vector<Finding> findings;
  ShellConfig shell_config;
  MasterData master_data;
  PortLabels localinf;
  std::optional<std::string> device_name;
  // Present exactly when at least one bound of the time window was given.
  std::optional<TimeWindow> time_filter;
  std::vector<TimelineEntry> timeline_events;
};

}  // namespace quorvane
