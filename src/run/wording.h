// The texts both front ends show for a run, in one place: the command line prints them on
// standard output, the window shows them in its log view (each adds its own line ends and
// blank lines). Every name from the file system in them is made printable, so that no name can
// forge a line or reach a terminal's control sequences.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/severity.h"
#include "core/time_window.h"

namespace quorvane::wording {

// "Time filter: from {start} until {end}", each bound only when given, both in ISO form.
std::string time_filter(const TimeWindow& window);
// "Found {n} DGX log directory", or "... directories" for any other n.
std::string directories_found(std::size_t n);
// "  Skipping {dir_name}: no parsable events"; the command line adds " found".
std::string skipping(const std::filesystem::path& dir);
inline constexpr std::string_view kGeneratingReport = "    Generating report...";
// "  Report written: {page}".
std::string report_written(const std::filesystem::path& page);
// "  {n} findings ({critical} critical, {high} high)".
std::string findings(std::size_t n, const SeverityCounts& counts);
inline constexpr std::string_view kGeneratingSummary = "Generating fleet summary...";
// "Summary written: {page}".
std::string summary_written(const std::filesystem::path& page);
inline constexpr std::string_view kDone = "Done.";
// "Opening {page} in browser...".
std::string opening(const std::filesystem::path& page);

}  // namespace quorvane::wording
