/*
 * Builds each run message by joining fixed wording with counts, ISO times and names, and passes
 * every file-system name through printable before it is joined.
 */
#include "run/wording.h"

#include "core/paths.h"
#include "core/text.h"
#include "core/timestamp.h"

namespace quorvane::wording {

std::string time_filter(const TimeWindow& window) {
  std::string parts;
  if (window.start) parts += "from " + iso_form(*window.start);
  // The space goes in only when a start bound was written, so an end alone gives "Time filter:
  // until ...", and no bounds leave nothing after the label.
  if (window.end) parts += std::string(parts.empty() ? "" : " ") + "until " + iso_form(*window.end);
  return "Time filter: " + parts;
}

std::string directories_found(std::size_t n) {
  // Only n == 1 takes the singular; zero reads "0 DGX log directories".
  return "Found " + std::to_string(n) + (n == 1 ? " DGX log directory" : " DGX log directories");
}

std::string skipping(const std::filesystem::path& dir) {
  // Only the folder's own name is shown, not its full path.
  return "  Skipping " + printable(dir_name_of(dir)) + ": no parsable events";
}

std::string report_written(const std::filesystem::path& page) {
  return "  Report written: " + printable(normal_form(page));
}

std::string findings(std::size_t n, const SeverityCounts& counts) {
  // Only the critical and high counts are listed; n is shown as passed, not summed from counts.
  return "  " + std::to_string(n) + " findings (" + std::to_string(counts.critical) +
         " critical, " + std::to_string(counts.high) + " high)";
}

std::string summary_written(const std::filesystem::path& page) {
  return "Summary written: " + printable(normal_form(page));
}

std::string opening(const std::filesystem::path& page) {
  return "Opening " + printable(normal_form(page)) + " in browser...";
}

}  // namespace quorvane::wording
