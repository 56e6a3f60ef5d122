// What a stored record must look like before the fleet summary reads it.
//
// Records on disk are outside input: a file may be valid JSON and still not be a record, or
// hold members of the wrong type. The loader passes such a file over with a warning naming the
// defect, so the summary never shows zeros for a system whose record it could not read.
//
// A record is accepted when:
//   - it is a JSON object with a `sessions` object and a `finding_counts` object;
//   - `dir_name`, `hostname`, `serial`, `model`, `mcpu_version`, `device_name`,
//     `analysis_timestamp` and `report_path` are each text or null where present;
//   - the counts the summary reads (`total_errors`; `count` and `unexpected_restarts` of
//     `sessions`; the five severities of `finding_counts`) are whole numbers from 0 where present;
//   - `findings` is an array of objects where present, each finding's `severity`, `title` and
//     `detail` text or null where present;
//   - `sessions`/`unexpected_reboot_timestamps` is an array and `log_period` an object or null,
//     where present.
// Missing members read as the summary's defaults: counts 0, no findings, a finding's severity
// "INFO" and its title and detail empty. Reboot items and period bounds that do not read as
// times are ignored by the summary, as for any record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <string_view>

#include "fleet/analysis_record.h"

namespace quorvane {

// The first defect of a loaded record, as the reason of the loader's warning; absent for a
// record the summary can read.
std::optional<std::string> record_defect(const AnalysisRecord& record);

// The defect of the element at index of a record's `findings` array, as record_defect names
// it; absent for a finding the summary can read.
std::optional<std::string> finding_defect(const nlohmann::ordered_json& finding, std::size_t index);

// The member key of a JSON object; null when the value is no object or has no such member.
const nlohmann::ordered_json* json_member(const nlohmann::ordered_json& object,
                                          std::string_view key);

}  // namespace quorvane
