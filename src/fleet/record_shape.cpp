/*
 * Checks a parsed record against the shape the fleet summary reads and returns the first defect as
 * a message, or nothing when the record passes. record_defect checks the top level in a fixed
 * order: the object itself, `sessions`, `finding_counts`, texts, counts, reboot items,
 * `log_period`, then each element of `findings` through finding_defect. Members that are absent
 * always pass; only present members of the wrong kind fail. The path prefix passed to each check
 * lets a message name nested members such as "sessions.count" or "findings[3].title".
 */
#include "fleet/record_shape.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

namespace quorvane {

namespace {

using Json = nlohmann::ordered_json;

// Every defect message starts with this prefix, so each one reads the same whichever check found
// it.
std::string not_a_record(std::string_view what) {
  return "not an analysis record: " + std::string(what);
}

std::string member_name(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

// Callers pass only values already known to be objects; json_member below also accepts values that
// are not objects.
const Json* member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The summary stores counts as int64, so an unsigned value above the int64 maximum fails: 2^63
// fails and 5 passes. A negative integer such as -1 fails. A float such as 1.0 fails because
// nlohmann does not report floats as integers.
bool is_count(const Json& value) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

// Null is accepted as well as text, and a missing key is skipped. Keys are checked in list order
// and the first failing one is reported, with its path built as prefix plus key, e.g. "" +
// "hostname" or "finding_counts." + "HIGH".
std::optional<std::string> check_texts(const Json& object, std::string_view path,
                                       std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    const Json* value = member(object, key);
    if (value && !value->is_string() && !value->is_null())
      return not_a_record(member_name(std::string(path) + std::string(key)) + " is not a text");
  }
  return std::nullopt;
}

std::optional<std::string> check_counts(const Json& object, std::string_view path,
                                        std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    const Json* value = member(object, key);
    if (value && !is_count(*value))
      return not_a_record(member_name(std::string(path) + std::string(key)) +
                          " is not a whole number from 0");
  }
  return std::nullopt;
}

}  // namespace

const nlohmann::ordered_json* json_member(const nlohmann::ordered_json& object,
                                          std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The findings are checked last. load_summary_records relies on this order: it hands over a record
// whose findings were already checked one by one, so every other defect must still be found first.
std::optional<std::string> record_defect(const AnalysisRecord& record) {
  if (!record.is_object()) return not_a_record("not a JSON object");
  const Json* sessions = member(record, "sessions");
  if (!sessions || !sessions->is_object()) return not_a_record("no \"sessions\" object");
  const Json* counts = member(record, "finding_counts");
  if (!counts || !counts->is_object()) return not_a_record("no \"finding_counts\" object");

  if (auto d = check_texts(record, "",
                           {"dir_name", "hostname", "serial", "model", "mcpu_version",
                            "device_name", "analysis_timestamp", "report_path"}))
    return d;
  if (auto d = check_counts(record, "", {"total_errors"})) return d;
  if (auto d = check_counts(*sessions, "sessions.", {"count", "unexpected_restarts"})) return d;
  if (auto d =
          check_counts(*counts, "finding_counts.", {"CRITICAL", "HIGH", "MODERATE", "LOW", "INFO"}))
    return d;

  const Json* reboots = member(*sessions, "unexpected_reboot_timestamps");
  if (reboots && !reboots->is_array())
    return not_a_record("\"sessions.unexpected_reboot_timestamps\" is not an array");
  const Json* period = member(record, "log_period");
  if (period && !period->is_object() && !period->is_null())
    return not_a_record("\"log_period\" is not an object");

  if (const Json* findings = member(record, "findings")) {
    if (!findings->is_array()) return not_a_record("\"findings\" is not an array");
    std::size_t i = 0;
    for (const Json& finding : *findings)
      if (auto d = finding_defect(finding, i++)) return d;
  }
  return std::nullopt;
}

std::optional<std::string> finding_defect(const nlohmann::ordered_json& finding,
                                          std::size_t index) {
  // For index 2 the path is "findings[2]", and a numeric title reads "\"findings[2].title\" is not
  // a text".
  const std::string path = "findings[" + std::to_string(index) + "]";
  if (!finding.is_object()) return not_a_record(member_name(path) + " is not an object");
  return check_texts(finding, path + ".", {"severity", "title", "detail"});
}

}  // namespace quorvane
