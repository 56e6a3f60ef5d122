// The analysis record: a small JSON summary of one log directory, stored beside its report
// page, from which the fleet summary is built.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

// Every analysis.json at or below search_path, in path order, hidden paths left out. Files
// that cannot be read, are not UTF-8 or not JSON, or hold JSON that is not a record (see
// record_shape.h) are passed over with a warning. A missing search path, or one that is a
// file, gives nothing and no text.
std::vector<AnalysisRecord> load_analysis_json_files(const std::filesystem::path& search_path,
                                                     const RecordLoadCallbacks& callbacks = {});

// The loader's walk, for readers that keep something else of each record: calls read with each
// analysis.json found, in the loader's order, and tells "Loaded" when it gives no reason for a
// failure and the warning with its reason otherwise.
void for_each_record_file(
    const std::filesystem::path& search_path, const RecordLoadCallbacks& callbacks,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& read);

struct JsonShape;
class JsonItemSink;
// The JSON of one record file, read with the shape and sink given (ordered_json.h); the reason
// of the failure when it cannot be read, is not UTF-8, begins with a byte-order mark or is not
// JSON.
std::variant<AnalysisRecord, std::string> read_record_json(const std::filesystem::path& path,
                                                           const JsonShape* shape = nullptr,
                                                           JsonItemSink* sink = nullptr);

}  // namespace quorvane
