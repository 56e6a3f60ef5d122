// What the fleet summary reads of one analysis record, held compactly.
//
// A record carries far more than the summary shows: the timeline and the board health are
// most of its bytes, and a record read from disk may carry members of any size that nothing
// reads. A run keeps one of these per directory until its summary is written, and summary mode
// reads stored records straight into them, so the memory a summary takes follows what the page
// shows, not the size of the records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/timestamp.h"
#include "fleet/analysis_record.h"

namespace quorvane {

// One finding as the summary shows it.
struct FindingView {
  std::string_view severity;
  std::string_view title;
  std::string_view detail;
};

// A list of findings whose texts share one buffer: a few bytes beside the texts themselves per
// finding, however many there are.
class FindingTexts {
 public:
  void add(std::string_view severity, std::string_view title, std::string_view detail);
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  FindingView operator[](std::size_t i) const;
  void clear();
  // Gives back the room that growing left over.
  void shrink_to_fit();
  bool operator==(const FindingTexts& other) const;

 private:
  struct Entry {
    std::size_t at;
    std::uint32_t severity, title, detail;  // lengths, one after the other from `at`
  };
  std::string texts_;
  std::vector<Entry> entries_;
};

// One unexpected reboot whose time reads as a date-time.
struct RebootItem {
  Timestamp ts;
  std::string reason;
  bool operator==(const RebootItem&) const = default;
};

struct SummaryRecord {
  // The identity fields in the order of kIdentityFields (system_merging.h), each present when
  // the record holds it as a non-empty text.
  std::array<std::optional<std::string>, 5> identity;
  // `dir_name` when it is a text (the label's last resort).
  std::optional<std::string> dir_name;
  // The folder name as a grouping key: "t" and the text, or "j" and the JSON form of a value
  // that is not a text; absent when the record has no `dir_name` at all.
  std::optional<std::string> dir_key;
  std::string analysis_timestamp;          // empty when missing or not a text
  std::optional<std::string> report_path;  // present when a non-empty text
  // Counts the summary shows; a missing count, or one that is not a whole number from 0, is 0.
  std::int64_t critical = 0, high = 0, moderate = 0;
  std::int64_t sessions = 0, unexpected_restarts = 0, total_errors = 0;
  // Findings that are objects, in stored order: severity "INFO" when it is not a text, title
  // and detail empty when not texts.
  FindingTexts findings;
  // The items of `sessions`/`unexpected_reboot_timestamps` whose `ts` reads as a date-time,
  // with their reason ("Unexpected reboot" when it is not a text).
  std::vector<RebootItem> reboots;
  // `log_period` read back: both bounds, or neither when one of them does not read.
  std::optional<Timestamp> window_start, window_end;

  bool operator==(const SummaryRecord&) const = default;
};

// The summary's part of a record, of any shape: members of the wrong kind read as absent.
SummaryRecord summary_record_of(const AnalysisRecord& record);

// Adds one element of a record's `findings` to the list: an object as the summary reads it;
// anything else is passed over.
void add_summary_finding(FindingTexts& findings, const nlohmann::ordered_json& finding);

// Every analysis.json at or below search_path, as load_analysis_json_files finds, checks and
// reports them (the same texts through the callbacks), each read straight into the summary's
// part: members the summary does not read are passed over as the text is parsed.
std::vector<SummaryRecord> load_summary_records(const std::filesystem::path& search_path,
                                                const RecordLoadCallbacks& callbacks = {});

}  // namespace quorvane
