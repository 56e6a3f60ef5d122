// quorvane-cli: finds the log directories under a path, analyses each one and writes its
// outputs, then opens the first page in the browser.
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/browser.h"
#include "cli/options.h"
#include "core/atomic_file.h"
#include "fleet/analysis_record.h"
#include "intake/finder.h"
#include "intake/pipeline.h"
#include "report/report.h"

namespace quorvane::cli {
namespace {

int run_analysis(const Options& options, const TimeWindow& window) {
  const auto dirs = find_dgx_directories(options.path, /*exit_on_error=*/true);
  std::cout << "Found " << dirs.size()
            << (dirs.size() == 1 ? " DGX log directory" : " DGX log directories") << '\n';

  std::vector<std::filesystem::path> pages;
  std::vector<AnalysisRecord> records;  // in processing order, for the fleet summary
  for (const auto& dir : dirs) {
    const auto results = analyze_directory(dir, window.start, window.end);
    if (!results) {
      std::cout << "  Skipping " << dir_name_of(dir) << ": no parsable events found\n";
      continue;
    }
    std::cout << "    Generating report..." << std::endl;
    const std::filesystem::path page = dir / options.output;
    write_file_atomically(page, generate_report(*results));

    AnalysisRecord record = build_analysis_json(*results, page);
    write_file_atomically(dir / record_name_for(options.output), analysis_record_text(record));
    records.push_back(std::move(record));
    pages.push_back(page);

    std::cout << "  Report written: " << normal_form(page) << '\n';

    const SeverityCounts counts = count_by_severity(results->findings);
    std::cout << "  " << results->findings.size() << " findings (" << counts.critical
              << " critical, " << counts.high << " high)\n";
  }

  std::cout << "Done." << std::endl;
  if (!options.no_browser && !pages.empty()) {
    const auto& page = pages.front();
    std::cout << "Opening " << normal_form(page) << " in browser..." << std::endl;
    open_in_browser(page);
  }
  return 0;
}

int run(int argc, char** argv) {
  const auto parsed = parse_arguments(argc, argv);
  if (const auto* exit = std::get_if<ExitWith>(&parsed)) return exit->status;
  const Options& options = std::get<Options>(parsed);

  const auto window_or_error = read_time_window(options);
  if (const auto* error = std::get_if<std::string>(&window_or_error)) {
    std::cerr << *error << '\n';
    return 1;
  }
  const TimeWindow& window = std::get<TimeWindow>(window_or_error);
  if (window.start || window.end) {
    std::string parts;
    if (window.start) parts += "from " + iso_form(*window.start);
    if (window.end) parts += std::string(parts.empty() ? "" : " ") + "until " + iso_form(*window.end);
    std::cout << "Time filter: " << parts << '\n';
  }
  return run_analysis(options, window);
}

}  // namespace
}  // namespace quorvane::cli

int main(int argc, char** argv) {
  try {
    return quorvane::cli::run(argc, argv);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "Error: " << e.what() << '\n';
    return 1;
  }
}
