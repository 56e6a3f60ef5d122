// The fleet summary page: the switchers of one run (or of stored records) compared on one
// self-contained page, with fleet totals, reboot statistics and chart, the issues several
// switchers share, and each switcher's findings linked to its own report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/spill_file.h"
#include "core/timestamp.h"
#include "fleet/analysis_record.h"
#include "fleet/summary_record.h"

namespace quorvane {

// The page for the records in the order they were collected; records of one switcher are
// merged first. summary_dir, the folder the page is written to, makes the report links
// relative to it; without it they are the stored paths. generated_at is the time the footer
// shows, to the second.
std::string generate_summary_report(const std::vector<AnalysisRecord>& system_data_list,
                                    const std::optional<std::filesystem::path>& summary_dir,
                                    Timestamp generated_at);
// The same page from the summary's part of each record (summary_record.h).
std::string generate_summary_report(const std::vector<SummaryRecord>& system_data_list,
                                    const std::optional<std::filesystem::path>& summary_dir,
                                    Timestamp generated_at);

// The page in the pieces it was made in, for write_file_atomically: text in memory, and the
// part of a large page beyond what is held in memory in a spill file.
struct SummaryPage {
  struct Part {
    std::string text;          // in memory, when length is 0
    std::uint64_t offset = 0;  // otherwise this many bytes of the spill file
    std::uint64_t length = 0;
  };
  std::vector<Part> parts;
  std::shared_ptr<SpillFile> spill;

  std::vector<ContentPiece> pieces() const;
  // The whole page as one text.
  std::string text() const;
};

// The same page in pieces. With spill_dir, the page's bytes beyond a few tens of MiB wait in a
// spill file there (the summary's folder) rather than in memory.
SummaryPage summary_page(const std::vector<SummaryRecord>& system_data_list,
                         const std::optional<std::filesystem::path>& summary_dir,
                         Timestamp generated_at,
                         const std::optional<std::filesystem::path>& spill_dir);

// "{device_name} ({hostname})" when both are non-empty texts, else the first of them that is,
// else the folder name; "?" when the record has no folder name.
std::string _system_label(const AnalysisRecord& record);

// The title with every "YYYY-MM-DD HH:MM:SS" written as "TIMESTAMP" and then every "BCPU" and
// its digits as "BCPUx", so that findings of one kind on different switchers compare equal.
std::string normalized_issue_title(std::string_view title);

// The link target of a report from the summary's folder: the path relative to summary_dir
// (both taken as absolute against the current folder), or the stored path when summary_dir is
// absent. A relative target whose first component holds a colon gets "./" in front, and "%",
// "#", "?", "\\", control characters, blanks at either end and bytes that are not part of a
// UTF-8 character are percent-encoded, so the target always reads as a path to that file. On
// Windows the backslashes that separate are written as slashes, and a path on another drive or a
// network share is given as a "file:" address.
std::string report_link_target(const std::string& report_path,
                               const std::optional<std::filesystem::path>& summary_dir);

}  // namespace quorvane
