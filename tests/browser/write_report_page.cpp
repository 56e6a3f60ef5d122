// Writes the system report of a folder of log files for the browser tests:
//   write_report_page <log folder> <page> <log file name>...
// The named files are embedded in the given order, as the pipeline lists them.
#include <exception>
#include <iostream>

#include "core/atomic_file.h"
#include "report/report.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: write_report_page <log folder> <page> <log file name>...\n";
    return 2;
  }
  try {
    quorvane::AnalysisResults results;
    results.dgx_dir = argv[1];
    results.dir_name = results.dgx_dir.filename().string();
    for (int i = 3; i < argc; ++i) results.log_files.emplace_back(argv[i]);
    quorvane::write_file_atomically(argv[2], quorvane::generate_report(results));
  } catch (const std::exception& e) {
    std::cerr << "write_report_page: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
