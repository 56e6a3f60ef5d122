/*
 * Turns analysis records into the compact SummaryRecord, either from a record already in memory
 * (summary_record_of) or straight from files (load_summary_records). Loading passes kSummaryShape
 * to the parser so only the members the summary reads are kept, and sends each `findings` element
 * to a FindingSink as it is parsed. record_defect then checks the pruned record, and the sink's
 * own defect is consulted only after that. summary_without_findings reads identity, counts,
 * reboots and the window leniently, turning members of the wrong kind into defaults; the findings
 * are added separately. FindingTexts packs the three texts of every finding into one string with
 * offsets.
 */
#include "fleet/summary_record.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "fleet/ordered_json.h"
#include "fleet/record_shape.h"
#include "fleet/system_merging.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// Null when the object is not an object, lacks the key, or holds a non-text there. The pointer
// points into the object, so it is valid only while that object lives.
const std::string* text_member(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A count of a record: a whole number from 0; 0 when missing or of any other kind.
std::int64_t count_member(const Json* object, std::string_view key) {
  // A missing container, such as a record without `finding_counts`, gives 0 for every count in it.
  if (!object) return 0;
  const Json* value = json_member(*object, key);
  if (!value) return 0;
  // An unsigned value above the int64 maximum reads as 0, not as the maximum, matching the way
  // is_count rejects it.
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(u)
               : 0;
  }
  // Negative integers become 0, e.g. -3 gives 0. Floats, texts and other kinds fall through to 0.
  if (value->is_number_integer()) return std::max<std::int64_t>(value->get<std::int64_t>(), 0);
  return 0;
}

// A missing, null or empty bound gives nothing without setting the flag; a non-text or an
// unparsable text sets it. With earliest "" and latest valid, only window_end is set. With
// earliest 42, the flag clears both bounds.
std::optional<Timestamp> period_bound(const Json* period, std::string_view key, bool& unreadable) {
  const Json* value = period ? json_member(*period, key) : nullptr;
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_string() && value->get_ref<const std::string&>().empty()) return std::nullopt;
  std::optional<Timestamp> ts;
  if (value->is_string()) ts = parse_iso_datetime(value->get_ref<const std::string&>());
  if (!ts) unreadable = true;
  return ts;
}

// Everything but the findings, which the caller adds.
SummaryRecord summary_without_findings(const Json& record) {
  SummaryRecord s;
  // Each identity slot is filled only where present_text returns a text; the rest stay absent.
  for (std::size_t f = 0; f < kIdentityFields.size(); ++f)
    if (const std::string* text = present_text(record, kIdentityFields[f])) s.identity[f] = *text;
  // The prefix keeps kinds apart: the text "5" keys as "t5" and the number 5 as "j5", so they
  // never group together. Compact dump with the replace handler substitutes invalid UTF-8 instead
  // of throwing.
  if (const Json* dir = json_member(record, "dir_name")) {
    if (dir->is_string()) {
      s.dir_name = dir->get<std::string>();
      s.dir_key = "t" + *s.dir_name;
    } else {
      s.dir_key = "j" + dir->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
  if (const std::string* ts = text_member(record, "analysis_timestamp")) s.analysis_timestamp = *ts;
  // An empty report path stays absent, so no link is made for it.
  if (const std::string* report = text_member(record, "report_path"); report && !report->empty())
    s.report_path = *report;

  // LOW and INFO are checked by record_defect but not kept here.
  const Json* counts = json_member(record, "finding_counts");
  s.critical = count_member(counts, "CRITICAL");
  s.high = count_member(counts, "HIGH");
  s.moderate = count_member(counts, "MODERATE");
  const Json* sessions = json_member(record, "sessions");
  s.sessions = count_member(sessions, "count");
  s.unexpected_restarts = count_member(sessions, "unexpected_restarts");
  // The top-level total is read from the record itself, passed by address because count_member
  // takes a pointer.
  s.total_errors = count_member(&record, "total_errors");

  // Reboot items whose time reads; the others are dropped.
  if (const Json* items =
          sessions ? json_member(*sessions, "unexpected_reboot_timestamps") : nullptr;
      items && items->is_array()) {
    for (const Json& item : *items) {
      const std::string* ts_text = text_member(item, "ts");
      const auto ts = ts_text ? parse_iso_datetime(*ts_text) : std::nullopt;
      if (!ts) continue;
      const std::string* reason = text_member(item, "reason");
      s.reboots.push_back({*ts, reason ? *reason : std::string("Unexpected reboot")});
    }
  }
  // The observation window: both bounds or neither when one of them does not read.
  const Json* period = json_member(record, "log_period");
  bool unreadable = false;
  s.window_start = period_bound(period, "earliest", unreadable);
  s.window_end = period_bound(period, "latest", unreadable);
  // The flag is shared by both calls above, so a bound that fails to read clears the other as
  // well.
  if (unreadable) s.window_start = s.window_end = std::nullopt;
  return s;
}

// What the loader keeps of a record file: the members the summary reads (and the record's
// checks look at), nothing else.
const JsonShape kLeaf{};
const JsonShape kRebootItem{{{"ts", &kLeaf}, {"reason", &kLeaf}}};
const JsonShape kRebootItems{{}, &kRebootItem};
const JsonShape kSessions{{{"count", &kLeaf},
                           {"unexpected_restarts", &kLeaf},
                           {"unexpected_reboot_timestamps", &kRebootItems}}};
const JsonShape kCounts{{{"CRITICAL", &kLeaf},
                         {"HIGH", &kLeaf},
                         {"MODERATE", &kLeaf},
                         {"LOW", &kLeaf},
                         {"INFO", &kLeaf}}};
const JsonShape kPeriod{{{"earliest", &kLeaf}, {"latest", &kLeaf}}};
const JsonShape kFinding{{{"severity", &kLeaf}, {"title", &kLeaf}, {"detail", &kLeaf}}};
// Findings go to the sink one by one, so a record's findings are never held as JSON all at once.
const JsonShape kFindings{{}, &kFinding, /*to_sink=*/true};
// Only the members listed here are kept when a file is read. A member newly read by
// summary_without_findings or checked by record_defect must be added here too, or the loaded
// record will lack it.
const JsonShape kSummaryShape{{{"dir_name", &kLeaf},
                               {"hostname", &kLeaf},
                               {"serial", &kLeaf},
                               {"model", &kLeaf},
                               {"mcpu_version", &kLeaf},
                               {"device_name", &kLeaf},
                               {"sessions", &kSessions},
                               {"finding_counts", &kCounts},
                               {"findings", &kFindings},
                               {"total_errors", &kLeaf},
                               {"log_period", &kPeriod},
                               {"analysis_timestamp", &kLeaf},
                               {"report_path", &kLeaf}}};

// Takes a record file's findings as the parser completes each one: checked as the record's
// checks would, and kept as the summary's texts.
class FindingSink : public JsonItemSink {
 public:
  // Starts each array afresh, so the indices in messages count from 0, as record_defect's do.
  void begin_array() override {
    findings_ = {};
    defect_.reset();
    next_ = 0;
  }
  // After the first defect, later items are ignored and the texts kept so far are dropped, because
  // the record will be rejected. A non-object item is a defect here, so the non-object skip in
  // add_summary_finding never applies on this path.
  void item(Json&& value) override {
    if (defect_) return;
    defect_ = finding_defect(value, next_++);
    if (defect_) {
      findings_ = {};
    } else {
      add_summary_finding(findings_, value);
    }
  }
  FindingTexts& findings() { return findings_; }
  const std::optional<std::string>& defect() const { return defect_; }

 private:
  FindingTexts findings_;
  std::optional<std::string> defect_;
  std::size_t next_ = 0;
};

}  // namespace

// Texts longer than UINT32_MAX are cut to that length. Example: add("HIGH","Fan","x") on an empty
// list gives at 0 with lengths 4, 3 and 1, and texts_ becomes "HIGHFanx"; the next entry starts at
// 8.
void FindingTexts::add(std::string_view severity, std::string_view title, std::string_view detail) {
  const auto length = [](std::string_view s) {
    // A text that no length field holds is cut; no record of a real run comes near 4 GiB.
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(s.size(), std::numeric_limits<std::uint32_t>::max()));
  };
  Entry e{texts_.size(), length(severity), length(title), length(detail)};
  texts_.append(severity.substr(0, e.severity));
  texts_.append(title.substr(0, e.title));
  texts_.append(detail.substr(0, e.detail));
  entries_.push_back(e);
}

// i must be below size(), since entries_ is indexed unchecked. The views point into texts_, which
// a later add may reallocate, so they are valid only until then.
FindingView FindingTexts::operator[](std::size_t i) const {
  const Entry& e = entries_[i];
  const std::string_view all(texts_);
  return {all.substr(e.at, e.severity), all.substr(e.at + e.severity, e.title),
          all.substr(e.at + e.severity + e.title, e.detail)};
}

void FindingTexts::clear() {
  texts_.clear();
  entries_.clear();
}

void FindingTexts::shrink_to_fit() {
  texts_.shrink_to_fit();
  entries_.shrink_to_fit();
}

// Compares the finding texts only, not the buffer layout or its spare capacity.
bool FindingTexts::operator==(const FindingTexts& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    const FindingView a = (*this)[i], b = other[i];
    if (a.severity != b.severity || a.title != b.title || a.detail != b.detail) return false;
  }
  return true;
}

// Non-object elements are skipped. A missing or non-text severity becomes "INFO", and title and
// detail become empty.
void add_summary_finding(FindingTexts& findings, const Json& finding) {
  if (!finding.is_object()) return;
  const std::string* severity = text_member(finding, "severity");
  const std::string* title = text_member(finding, "title");
  const std::string* detail = text_member(finding, "detail");
  findings.add(severity ? std::string_view(*severity) : "INFO",
               title ? std::string_view(*title) : "", detail ? std::string_view(*detail) : "");
}

SummaryRecord summary_record_of(const AnalysisRecord& record) {
  SummaryRecord s = summary_without_findings(record);
  if (const Json* findings = json_member(record, "findings"); findings && findings->is_array()) {
    for (const Json& f : *findings) add_summary_finding(s.findings, f);
    s.findings.shrink_to_fit();
  }
  return s;
}

// The callback returns a defect message to skip a file, or an empty optional once the record has
// been kept.
std::vector<SummaryRecord> load_summary_records(const fs::path& search_path,
                                                const RecordLoadCallbacks& callbacks) {
  std::vector<SummaryRecord> records;
  for_each_record_file(search_path, callbacks, [&](const fs::path& path) {
    FindingSink sink;
    auto parsed = read_record_json(path, &kSummaryShape, &sink);
    // A read or parse failure is passed on as its message unchanged.
    if (auto* error = std::get_if<std::string>(&parsed)) return std::optional(std::move(*error));
    const AnalysisRecord& record = std::get<AnalysisRecord>(parsed);
    // The record's checks see an empty array where the findings were; the sink checked those,
    // and the findings are the last thing the checks look at.
    if (auto defect = record_defect(record)) return defect;
    // Only consulted after record_defect, so a defect outside `findings` is reported first, as it
    // would be for a whole record.
    if (sink.defect()) return sink.defect();
    SummaryRecord s = summary_without_findings(record);
    // When `findings` is absent the sink saw nothing and the list stays empty. A non-array
    // `findings` was already rejected by record_defect.
    if (const Json* findings = json_member(record, "findings"); findings && findings->is_array()) {
      s.findings = std::move(sink.findings());
      s.findings.shrink_to_fit();
    }
    records.push_back(std::move(s));
    return std::optional<std::string>();
  });
  return records;
}

}  // namespace quorvane
