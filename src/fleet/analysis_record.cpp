#include "fleet/analysis_record.h"

#include <algorithm>
#include <system_error>

#include "core/input_file.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/severity.h"
#include "core/text.h"
#include "fleet/ordered_json.h"
#include "fleet/record_shape.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

Json optional_text(const std::optional<std::string>& s) {
  return s ? Json(*s) : Json(nullptr);
}

Json optional_time(const std::optional<Timestamp>& ts) {
  return ts ? Json(iso_form(*ts)) : Json(nullptr);
}

Json sessions_object(const std::vector<Session>& sessions) {
  std::int64_t unexpected = 0, controlled = 0, power_cycles = 0;
  Json timestamps = Json::array();
  for (const auto& s : sessions) {
    const bool unexpected_reboot = s.end_reason == kEndUnexpectedReboot;
    const bool power_cycle = s.end_reason == kEndAcPowerCycle;
    unexpected += unexpected_reboot || power_cycle;
    power_cycles += power_cycle;
    controlled += s.reboot_armed;
    if (unexpected_reboot && s.last_real_timestamp) {
      Json entry = Json::object();
      entry["ts"] = iso_form(*s.last_real_timestamp);
      entry["reason"] = s.end_reason;
      timestamps.push_back(std::move(entry));
    }
  }
  Json out = Json::object();
  out["count"] = static_cast<std::int64_t>(sessions.size());
  out["unexpected_restarts"] = unexpected;
  out["controlled_reboots"] = controlled;
  out["power_cycles"] = power_cycles;
  out["unexpected_reboot_timestamps"] = std::move(timestamps);
  return out;
}

Json finding_counts(const std::vector<Finding>& findings) {
  const SeverityCounts counts = count_by_severity(findings);
  Json out = Json::object();
  for (Severity s : kAllSeverities) out[std::string(severity_name(s))] = counts.of(s);
  return out;
}

Json findings_array(const std::vector<Finding>& findings) {
  Json out = Json::array();
  for (const auto& f : findings) {
    Json o = Json::object();
    o["severity"] = severity_name(f.severity);
    o["title"] = f.title;
    o["detail"] = f.detail;
    out.push_back(std::move(o));
  }
  return out;
}

Json health_object(const OrderedMap<BCPUHealth>& health) {
  Json out = Json::object();
  reserve_members(out, health.size());
  for (const auto& [name, h] : health) {
    Json o = Json::object();
    o["board_type"] = optional_text(h.board_type);
    o["firmware_version"] = optional_text(h.firmware_version);
    o["i2c_failure_events"] = h.i2c_failure_events;
    o["board_faults"] = h.board_faults;
    o["recoveries"] = h.recoveries;
    o["status_fetch_failures"] = h.status_fetch_failures;
    o["rx_check_failures"] = h.rx_check_failures;
    o["unavailable_count"] = h.unavailable_count;
    // Board names are distinct: no key to look for first, whatever the number of boards.
    append_new_member(out, name, std::move(o));
  }
  return out;
}

Json log_period(const std::vector<Session>& sessions) {
  const ObservationWindow window = observation_window(sessions);
  Json out = Json::object();
  out["earliest"] = optional_time(window.start);
  out["latest"] = optional_time(window.end);
  return out;
}

Json timeline_entry(const TimelineEntry& e) {
  Json o = Json::object();
  o["timestamp"] = e.timestamp;
  o["label"] = e.label;
  o["severity"] = severity_label(e.severity);
  o["category"] = e.category;
  if (e.session_idx) o["session_idx"] = *e.session_idx;
  o["detail"] = e.detail;
  o["source"] = e.source ? Json::array({e.source->file, e.source->line}) : Json(nullptr);
  if (e.coalesced_count) o["coalesced_count"] = *e.coalesced_count;
  if (e.presync_era) o["presync_era"] = *e.presync_era;
  if (e.original_timestamp) o["original_timestamp"] = *e.original_timestamp;
  if (e.estimated) o["estimated"] = *e.estimated;
  return o;
}

}  // namespace

AnalysisRecord build_analysis_json(const AnalysisResults& results,
                                   const std::optional<fs::path>& report_path, Timestamp built_at) {
  const ShellConfig& shell = results.shell_config;
  Json r = Json::object();
  reserve_members(r, 17);  // the members below
  r["dir_name"] = results.dir_name;
  const std::string* host = shell.network_config.find("eth1_hostname");
  r["hostname"] = host ? Json(*host) : Json(nullptr);
  r["serial"] = optional_text(shell.serial);
  r["model"] = optional_text(shell.model);
  const auto& mcpu = results.system_info.mcpu_version;
  r["mcpu_version"] = mcpu && !mcpu->empty() ? Json(*mcpu) : optional_text(shell.firmware_app);
  r["device_name"] = optional_text(results.device_name);
  r["sessions"] = sessions_object(results.sessions);
  r["finding_counts"] = finding_counts(results.findings);
  r["findings"] = findings_array(results.findings);
  r["total_errors"] = results.error_summary.total_errors;
  r["total_warnings"] = results.error_summary.total_warns;
  r["bcpu_health"] = health_object(results.bcpu_health);
  r["log_period"] = log_period(results.sessions);
  if (results.time_filter) {
    Json f = Json::object();
    f["start"] = optional_time(results.time_filter->start);
    f["end"] = optional_time(results.time_filter->end);
    r["time_filter"] = std::move(f);
  } else {
    r["time_filter"] = nullptr;
  }
  Json timeline = Json::array();
  for (const auto& e : results.timeline_events) timeline.push_back(timeline_entry(e));
  r["timeline_events"] = std::move(timeline);
  r["analysis_timestamp"] = iso_form(built_at);
  r["report_path"] = report_path ? Json(normal_form(*report_path)) : Json(nullptr);
  return r;
}

std::string analysis_record_text(const AnalysisRecord& record) {
  // Invalid UTF-8 can only come from file names; it is written as U+FFFD rather than failing.
  std::string text =
      record.dump(2, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
  // The text is pure ASCII with every line end inside strings escaped, so each line feed is
  // one of the layout's: written as the platform ends lines.
  if (platform::kLineEnd == "\n") return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n')
      out.append(platform::kLineEnd);
    else
      out.push_back(c);
  }
  return out;
}

std::variant<AnalysisRecord, std::string> read_record_json(const fs::path& path,
                                                           const JsonShape* shape,
                                                           JsonItemSink* sink) {
  try {
    // Regular files only: a named pipe called analysis.json would keep the loader waiting.
    // A record is read through a link too: nothing of it reaches a page but what the summary
    // shows of any record.
    InputFile file(path, /*allow_folder=*/false, FinalLink::follow);
    // JSON text may not begin with a byte-order mark; the parser would skip it silently.
    char head[3] = {};
    if (file.read_at(head, sizeof head, 0) == 3 && std::string_view(head, 3) == "\xEF\xBB\xBF")
      return std::string("unexpected byte-order mark");
    // The text is parsed as it is read, so a file that is not JSON is given up at its first
    // fault rather than read whole.
    return parse_ordered_json_file(file, shape, sink);
  } catch (const std::system_error& e) {
    return e.code().message();
  }
}

void for_each_record_file(const fs::path& search_path, const RecordLoadCallbacks& callbacks,
                          const std::function<std::optional<std::string>(const fs::path&)>& read) {
  std::error_code ec;
  if (!fs::is_directory(search_path, ec)) return;
  std::vector<fs::path> relative;
  walk_below(search_path, [&](const fs::directory_entry& e) {
    if (same_name(platform::utf8_of(e.path().filename()), "analysis.json"))
      relative.push_back(e.path().lexically_relative(search_path));
  });
  std::sort(relative.begin(), relative.end(), path_less);
  for (const auto& rel : relative) {
    if (is_hidden_below(rel)) continue;
    const fs::path path = search_path / rel;
    const std::string shown = normal_form(path);
    if (const auto failure = read(path)) {
      if (callbacks.warning)
        callbacks.warning("  Warning: Could not load " + shown + ": " + *failure);
    } else if (callbacks.loaded) {
      callbacks.loaded("  Loaded: " + shown);
    }
  }
}

std::vector<AnalysisRecord> load_analysis_json_files(const fs::path& search_path,
                                                     const RecordLoadCallbacks& callbacks) {
  std::vector<AnalysisRecord> records;
  for_each_record_file(search_path, callbacks, [&](const fs::path& path) {
    auto parsed = read_record_json(path);
    if (auto* error = std::get_if<std::string>(&parsed)) return std::optional(std::move(*error));
    AnalysisRecord& record = std::get<AnalysisRecord>(parsed);
    // Valid JSON that the summary cannot read as a record is passed over like a corrupt file.
    if (auto defect = record_defect(record)) return defect;
    records.push_back(std::move(record));
    return std::optional<std::string>();
  });
  return records;
}

}  // namespace quorvane
