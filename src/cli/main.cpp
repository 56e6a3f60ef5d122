// quorvane-cli: finds the log directories under a path, analyses each one and writes its
// outputs and, for more than one, the fleet summary; then opens the summary or the first page
// in the browser. With --summary it only rebuilds the fleet summary from stored records.
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/checked_stdout.h"
#include "cli/options.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/text.h"
#include "intake/finder.h"
#include "run/browser.h"
#include "run/run.h"
#include "run/wording.h"

namespace quorvane::cli {
namespace {

// Prints what the run tells on standard output, in the command line's words. Every text that
// holds a name from the file system goes out printable: no name can forge a line or reach the
// terminal's control sequences.
class PrintingObserver : public RunObserver {
 public:
  void progress(std::string_view line) override {
    std::cout << printable(line) << '\n' << std::flush;
  }
  void warning(std::string_view line) override {
    std::cout << printable(line) << '\n' << std::flush;
  }
  void directories_found(const std::vector<std::filesystem::path>& dirs, std::size_t) override {
    std::cout << wording::directories_found(dirs.size()) << '\n';
  }
  void directory_skipped(std::size_t, const std::filesystem::path& dir) override {
    std::cout << wording::skipping(dir) << " found\n";
  }
  void generating_report(std::size_t, const std::filesystem::path&) override {
    std::cout << wording::kGeneratingReport << std::endl;
  }
  void report_written(std::size_t, const std::filesystem::path& page, std::size_t findings,
                      const SeverityCounts& counts) override {
    std::cout << wording::report_written(page) << '\n';
    std::cout << wording::findings(findings, counts) << '\n';
  }
};

// "Opening ..." and the page handed to the browser, unless the options say otherwise.
void open_page(const Options& options, const std::filesystem::path& page,
               const BrowserOpener& open) {
  if (options.no_browser) return;
  std::cout << wording::opening(page) << std::endl;
  open(page);
}

int run_analysis(const Options& options, const TimeWindow& window, const BrowserOpener& open) {
  RunRequest request;
  request.path = platform::path_from_utf8(options.path);
  request.window = window;
  request.page_name = options.output;
  PrintingObserver observer;
  const RunOutcome outcome = analyze_fleet(request, observer);

  std::cout << wording::kDone << std::endl;
  if (!outcome.pages.empty())
    open_page(options, outcome.summary ? *outcome.summary : outcome.pages.front(), open);
  return 0;
}

// Summary mode: the fleet summary rebuilt from the records earlier runs stored under the path;
// no log file is read.
int run_summary(const Options& options, const BrowserOpener& open) {
  const std::filesystem::path path = platform::path_from_utf8(options.path);
  std::cout << "Searching for analysis.json files in " << printable(normal_form(path)) << "..."
            << std::endl;
  const RecordLoadCallbacks callbacks{
      [](std::string_view line) { std::cout << printable(line) << '\n'; },
      [](std::string_view line) {
        std::cout.flush();
        std::cerr << printable(line) << std::endl;
      },
  };
  const auto records = load_summary_records(path, callbacks);
  if (records.empty()) {
    std::cout.flush();
    std::cerr << "Error: No analysis.json files found. Run analysis first." << std::endl;
    return 1;
  }
  std::cout << "Found " << records.size() << " analyzed systems" << std::endl;
  const auto summary = write_fleet_summary(records, path, local_now());
  std::cout << wording::summary_written(summary) << std::endl;
  open_page(options, summary, open);
  return 0;
}

int run(int argc, char** argv, const BrowserOpener& open) {
  const auto parsed = parse_arguments(argc, argv);
  if (const auto* exit = std::get_if<ExitWith>(&parsed)) return exit->status;
  const Options& options = std::get<Options>(parsed);

  const auto window_or_error = read_time_window(options);
  if (const auto* error = std::get_if<std::string>(&window_or_error)) {
    std::cerr << *error << '\n';
    return 1;
  }
  const TimeWindow& window = std::get<TimeWindow>(window_or_error);
  if (window.active()) std::cout << wording::time_filter(window) << '\n';
  // In summary mode a valid window is announced but changes nothing.
  return options.summary ? run_summary(options, open) : run_analysis(options, window, open);
}

// Ends the program on a failure that reached the top: its description, already printable, on
// standard error after everything already printed.
int fail(const std::string& description) {
  std::cout.flush();
  std::cerr << "Error: " << description << std::endl;
  return 1;
}

}  // namespace
}  // namespace quorvane::cli

int main(int argc, char** argv) {
  quorvane::cli::CheckedStdout out;
  int status = 0;
  try {
    std::vector<std::string> arguments = quorvane::platform::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    status = quorvane::cli::run(static_cast<int>(arguments.size()), pointers.data(),
                                quorvane::system_browser());
  } catch (const quorvane::InputError& e) {
    // The finder's failures: the path is not a folder, or holds no log file anywhere.
    status = quorvane::cli::fail(quorvane::printable(e.what()));
  } catch (const std::exception& e) {
    status = quorvane::cli::fail(quorvane::describe_failure(e));
  }
  // Whatever could not be printed, the run went on to its end; now it is told.
  if (const int error = out.finish()) {
    std::cerr << "Error: cannot write standard output: " << std::strerror(error) << std::endl;
    if (status == 0) status = 1;
  }
  return status;
}
