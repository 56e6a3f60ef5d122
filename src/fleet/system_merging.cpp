#include "fleet/system_merging.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

namespace quorvane {

namespace {

// Places of the fields that grouping looks at, in kIdentityFields.
constexpr std::size_t kHost = 0, kSerial = 1, kDevice = 4;
static_assert(kIdentityFields[kHost] == "hostname" && kIdentityFields[kSerial] == "serial" &&
              kIdentityFields[kDevice] == "device_name");

const std::string* member_text(const AnalysisRecord& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// The grouping key of a record. Texts of every kind (serial, device name, host name, folder
// name) share one space, tagged "t"; a folder name that is not a text is keyed by its JSON
// form, tagged "j"; a record without one gets a key of its own, tagged "u".
std::string grouping_key(const SummaryRecord& record, std::size_t index,
                         const std::unordered_map<std::string, const std::string*>& serial_of) {
  const auto& id = record.identity;
  if (id[kSerial]) return "t" + *id[kSerial];
  if (id[kDevice]) {
    const auto it = serial_of.find(*id[kDevice]);
    if (it != serial_of.end()) return "t" + *it->second;
    return "t" + *id[kDevice];
  }
  if (id[kHost]) return "t" + *id[kHost];
  if (record.dir_key) return *record.dir_key;
  return "u" + std::to_string(index);
}

struct Completeness {
  int fields = 0;
  std::string_view timestamp;
};

Completeness completeness_of(const SummaryRecord& record) {
  Completeness c;
  for (const auto& field : record.identity) c.fields += field.has_value();
  c.timestamp = record.analysis_timestamp;
  return c;
}

const std::string* present(const std::optional<std::string>& field) {
  return field ? &*field : nullptr;
}

}  // namespace

const std::string* present_text(const AnalysisRecord& record, std::string_view key) {
  const std::string* text = member_text(record, key);
  return text && !text->empty() ? text : nullptr;
}

std::vector<MergedSystem> merge_systems(const std::vector<SummaryRecord>& records) {
  // Device name -> serial, from every record that has both; the last record of a name wins.
  std::unordered_map<std::string, const std::string*> serial_of;
  for (const auto& record : records) {
    const auto& id = record.identity;
    if (id[kDevice] && id[kSerial]) serial_of[*id[kDevice]] = &*id[kSerial];
  }

  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto [it, inserted] =
        group_of.try_emplace(grouping_key(records[i], i, serial_of), groups.size());
    if (inserted) groups.emplace_back();
    groups[it->second].push_back(i);
  }

  std::vector<MergedSystem> merged;
  merged.reserve(groups.size());
  for (auto& members : groups) {
    if (members.size() > 1) {
      std::vector<std::pair<std::size_t, Completeness>> ranked;
      ranked.reserve(members.size());
      for (const std::size_t i : members) ranked.emplace_back(i, completeness_of(records[i]));
      // Most complete first; equal records keep their input order.
      std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.second.fields != b.second.fields) return a.second.fields > b.second.fields;
        return a.second.timestamp > b.second.timestamp;
      });
      for (std::size_t k = 0; k < ranked.size(); ++k) members[k] = ranked[k].first;
    }
    MergedSystem system;
    system.index = members.front();
    system.record = &records[system.index];
    system.members = members.size();
    // Each field comes from the most complete member that has it.
    for (const std::size_t i : members) {
      for (std::size_t f = 0; f < kIdentityFields.size(); ++f) {
        if (!system.identity[f]) system.identity[f] = present(records[i].identity[f]);
      }
    }
    merged.push_back(system);
  }
  return merged;
}

std::vector<AnalysisRecord> _deduplicate_systems(
    const std::vector<AnalysisRecord>& system_data_list) {
  std::vector<AnalysisRecord> out;
  std::vector<SummaryRecord> summaries;
  summaries.reserve(system_data_list.size());
  for (const AnalysisRecord& record : system_data_list)
    summaries.push_back(summary_record_of(record));
  const auto merged = merge_systems(summaries);
  out.reserve(merged.size());
  for (const MergedSystem& system : merged) {
    AnalysisRecord record = system_data_list[system.index];
    if (system.members > 1 && record.is_object()) {
      for (std::size_t f = 0; f < kIdentityFields.size(); ++f) {
        const std::string* filled = system.identity[f];
        if (filled && !system.record->identity[f])
          record[std::string(kIdentityFields[f])] = *filled;
      }
    }
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace quorvane
