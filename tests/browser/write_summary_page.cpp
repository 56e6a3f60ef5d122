// Writes the fleet summary of the records stored under a folder, as the command line's summary
// mode does, for the browser tests:
//   write_summary_page <folder>
// The page is written as <folder>/summary.html, its report links relative to the folder.
#include <exception>
#include <iostream>

#include "core/atomic_file.h"
#include "fleet/analysis_record.h"
#include "fleet/summary_report.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_summary_page <folder>\n";
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    const auto records = quorvane::load_analysis_json_files(folder);  // silently
    quorvane::write_file_atomically(
        folder / "summary.html",
        quorvane::generate_summary_report(records, folder, quorvane::local_now()));
  } catch (const std::exception& e) {
    std::cerr << "write_summary_page: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
