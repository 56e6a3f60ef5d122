// The analysis record: a small JSON summary of one log directory, stored beside its report
// page, from which the fleet summary is built.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "intake/analysis_results.h"

namespace quorvane {

using AnalysisRecord = nlohmann::ordered_json;

// Builds the record of one directory's results. report_path is the page beside which the
// record is stored (absent gives null).
AnalysisRecord build_analysis_json(const AnalysisResults& results,
                                   const std::optional<std::filesystem::path>& report_path);

// The record's text form: pure ASCII (\u escapes with lower-case hex digits), two-space
// indentation, no line end after the final brace.
std::string analysis_record_text(const AnalysisRecord& record);

// Every analysis.json at or below search_path, in path order, hidden paths left out. Prints
// "  Loaded: {path}" on standard output for each record read, and
// "  Warning: Could not load {path}: {reason}" on standard error for each file passed over:
// unreadable, not UTF-8, not JSON, or JSON that is not a record (see record_shape.h).
//
// With RecordMembers::summary the records keep only the members the fleet summary reads: the
// timeline and the board health, most of a record's bytes, are checked but not kept.
enum class RecordMembers { all, summary };
std::vector<AnalysisRecord> load_analysis_json_files(const std::filesystem::path& search_path,
                                                     RecordMembers members = RecordMembers::all);

}  // namespace quorvane
