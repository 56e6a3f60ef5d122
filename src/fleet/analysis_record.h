// The analysis record: a small JSON summary of one log directory, stored beside its report
// page, from which the fleet summary is built.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/analysis_results.h"

namespace quorvane {

using AnalysisRecord = nlohmann::ordered_json;

// Builds the record of one directory's results. report_path is the page beside which the
// record is stored (absent gives null); built_at is the local time the record was made, which
// it carries as `analysis_timestamp`.
AnalysisRecord build_analysis_json(const AnalysisResults& results,
                                   const std::optional<std::filesystem::path>& report_path,
                                   Timestamp built_at);

// The record's text form: pure ASCII (\u escapes with lower-case hex digits), two-space
// indentation, no line end after the final brace.
std::string analysis_record_text(const AnalysisRecord& record);

// What the record loader tells about each file it finds, as one text without line end. The
// command line prints `loaded` texts on standard output and `warning` texts on standard error.
struct RecordLoadCallbacks {
  // "  Loaded: {path}" for each record read.
  std::function<void(std::string_view)> loaded;
  // "  Warning: Could not load {path}: {reason}" for each file passed over.
  std::function<void(std::string_view)> warning;
};

// Which members the loaded records keep. For the fleet summary only what it reads: the
// timeline and the board health, most of a record's bytes, are checked but not kept.
enum class RecordMembers { all, summary };

// Every analysis.json at or below search_path, in path order, hidden paths left out. Files
// that cannot be read, are not UTF-8 or not JSON, or hold JSON that is not a record (see
// record_shape.h) are passed over with a warning. A missing search path, or one that is a
// file, gives nothing and no text.
std::vector<AnalysisRecord> load_analysis_json_files(const std::filesystem::path& search_path,
                                                     const RecordLoadCallbacks& callbacks = {},
                                                     RecordMembers members = RecordMembers::all);

}  // namespace quorvane
