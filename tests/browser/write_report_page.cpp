// Writes the system report of a folder of log files for the browser tests:
//   write_report_page <log folder> <page> <log file name>... [--links (<line> <file name>)...]
// The named files are embedded in the given order, as the pipeline lists them. After --links,
// each pair becomes a source link whose text is the file name; the links' markup is written to
// standard output, each ended by a NUL byte, for the tests to put into the loaded page.
#include <charconv>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>
#include <system_error>

#include "analysis/pipeline.h"
#include "core/atomic_file.h"
#include "report/report.h"
#include "report/source_link.h"

namespace {

int usage() {
  std::cerr << "usage: write_report_page <log folder> <page> <log file name>..."
               " [--links (<line> <file name>)...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  int links = argc;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--links") == 0) {
      links = i;
      break;
    }
  }
  if (links != argc && (argc - links - 1) % 2 != 0) return usage();
  try {
    quorvane::AnalysisResults results;
    results.dgx_dir = argv[1];
    results.dir_name = results.dgx_dir.filename().string();
    for (int i = 3; i < links; ++i) results.log_files.emplace_back(argv[i]);
    for (int i = links + 1; i + 1 < argc; i += 2) {
      const std::string_view number = argv[i];
      quorvane::SourceRef ref{argv[i + 1], 0};
      const auto [end, error] =
          std::from_chars(number.data(), number.data() + number.size(), ref.line);
      if (error != std::errc{} || end != number.data() + number.size()) return usage();
      std::cout << quorvane::source_link(ref, ref.file).str() << '\0';
    }
    // Embedded as a run embeds them: read by the pipeline, compressed as they are read.
    quorvane::EmbeddedLogs logs =
        quorvane::embed_listed_files(quorvane::list_log_files(results.dgx_dir, results.log_files));
    quorvane::write_file_atomically(
        argv[2],
        quorvane::generate_report(results, std::move(logs), quorvane::local_now()).pieces());
  } catch (const std::exception& e) {
    std::cerr << "write_report_page: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
