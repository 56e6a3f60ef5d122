// Merging the records of one switcher.
//
// A parent folder often holds several log collections of the same switcher, so several records
// describe one system. Records are grouped by the switcher's identity (serial first, then
// device name, host name, folder name); each group yields its most complete record with the
// identity fields it lacks filled in from the other members.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "fleet/analysis_record.h"
#include "fleet/summary_record.h"

namespace quorvane {

// The identity fields, in the order in which they are counted and filled.
inline constexpr std::array<std::string_view, 5> kIdentityFields = {"hostname", "serial", "model",
                                                                    "mcpu_version", "device_name"};

// The member `key` of a record when it is a non-empty text; null otherwise (missing, null,
// empty, not a text, or the record not an object).
const std::string* present_text(const AnalysisRecord& record, std::string_view key);

// One merged system: the winning record of its group (at `index` in the input), and for each
// identity field (in the order of kIdentityFields) the text that the merged record carries, or
// null when absent. A group of one has its own fields; the input records are not copied.
struct MergedSystem {
  const SummaryRecord* record = nullptr;
  std::size_t index = 0;
  std::array<const std::string*, kIdentityFields.size()> identity{};
  std::size_t members = 1;
};

// The merged systems in group order (the order of each group's first member).
std::vector<MergedSystem> merge_systems(const std::vector<SummaryRecord>& records);

// The records with those of one switcher merged: a record alone in its group comes back
// unchanged, a larger group as a copy of its most complete member with absent identity fields
// filled from the others. The input is not modified.
std::vector<AnalysisRecord> _deduplicate_systems(
    const std::vector<AnalysisRecord>& system_data_list);

}  // namespace quorvane
