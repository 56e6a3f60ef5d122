/*
 * Turns the command line into Options, or into an ExitWith status when the run should end here: 0
 * after help or the version, 2 after a usage error, whose usage line and complaint go to standard
 * error. read_time_window then turns the options' raw start and end texts into a TimeWindow, or
 * into an error text the caller prints. Both return instead of throwing or exiting.
 */
#include "cli/options.h"

#include <getopt.h>

#include <iostream>

#include "run/run.h"
#include "version.h"

namespace quorvane::cli {
namespace {

constexpr const char* kProgram = "quorvane-cli";

const char* kUsage =
    "usage: quorvane-cli [-h] [--version] [-o OUTPUT] [--no-browser] [--summary]\n"
    "                    [--start START] [--end END] path\n";

const char* kHelp =
    "\n"
    "Analyze AMX DGX switcher log files and generate reports.\n"
    "\n"
    "positional arguments:\n"
    "  path                  Path to DGX log directory or parent directory\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --version             show program's version number and exit\n"
    "  -o OUTPUT, --output OUTPUT\n"
    "                        Output filename (default: analysis.html)\n"
    "  --no-browser          Don't open the report in a browser after generation\n"
    "  --summary             Generate fleet summary from existing analysis.json files (no\n"
    "                        re-analysis of log files)\n"
    "  --start START         Only analyze events from this time onwards (ISO format, e.g.\n"
    "                        2026-01-15 or 2026-01-15T08:00:00)\n"
    "  --end END             Only analyze events up to this time (ISO format, e.g.\n"
    "                        2026-02-01 or 2026-02-01T17:00:00)\n";

// Every parsing error takes this form: the usage block, then the program name and the complaint on
// one line, and status 2.
ExitWith usage_error(const std::string& complaint) {
  std::cerr << kUsage << kProgram << ": error: " << complaint << '\n';
  return ExitWith{2};
}

// The argument getopt_long just complained about: a short option by its letter, a long one as
// written.
std::string offending(int argc, char** argv, int short_option) {
  // Values 1 to 255 are short-option letters; 0 and the long-only codes from 256 on are named by
  // the argument getopt_long just consumed, or "?" when that index falls outside argv.
  if (short_option > 0 && short_option < 256)
    return "-" + std::string(1, static_cast<char>(short_option));
  const int i = optind - 1;
  return i > 0 && i < argc ? argv[i] : "?";
}

// Long-only options get codes from 256 on, so they cannot clash with a short letter, with 1 for a
// positional argument or with ':'.
enum LongOnly { kNoBrowser = 256, kSummary, kStart, kEnd, kVersion };

// The quoted form of a value in the window error texts.
std::string quoted(const std::string& value) {
  // A value holding ' but no " goes in double quotes; any other value goes in single quotes, each
  // ' preceded by a backslash, so a'b"c gives 'a\'b"c'.
  if (value.find('\'') != std::string::npos && value.find('"') == std::string::npos)
    return '"' + value + '"';
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  return out + "'";
}

}  // namespace

std::variant<Options, ExitWith> parse_arguments(int argc, char** argv) {
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"output", required_argument, nullptr, 'o'},
      {"no-browser", no_argument, nullptr, kNoBrowser},
      {"summary", no_argument, nullptr, kSummary},
      {"start", required_argument, nullptr, kStart},
      {"end", required_argument, nullptr, kEnd},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  std::vector<std::string> positional;
  opterr = 0;  // complaints are ours
  optind = 0;  // full re-initialisation, so parsing can run more than once in a process
  for (;;) {
    // The leading "-" hands every positional argument over in order, so options may follow
    // the path whatever the environment asks of getopt.
    const int c = getopt_long(argc, argv, "-:ho:", kLong, nullptr);
    if (c == -1) break;
    // A separate value that looks like an option is an option whose own value is missing.
    if (optarg && optarg == argv[optind - 1] && optarg[0] == '-' && optarg[1] != '\0' &&
        (c == 'o' || c == kStart || c == kEnd))
      return usage_error("argument " + std::string(argv[optind - 2]) + ": expected one argument");
    switch (c) {
      case 1:
        positional.emplace_back(optarg);
        break;
      case 'h':
        std::cout << kUsage << kHelp;
        return ExitWith{0};
      case kVersion:
        std::cout << kVersionText << '\n';
        return ExitWith{0};
      case 'o':
        options.output = optarg;
        break;
      case kNoBrowser:
        options.no_browser = true;
        break;
      case kSummary:
        options.summary = true;
        break;
      case kStart:
        options.start = optarg;
        break;
      case kEnd:
        options.end = optarg;
        break;
      case ':':
        return usage_error("argument " + offending(argc, argv, optopt) + ": expected one argument");
      default:
        return usage_error("unrecognized or ambiguous argument: " + offending(argc, argv, optopt));
    }
  }
  // Whatever follows a "--" is left unread from optind on and counts as positional too.
  positional.insert(positional.end(), argv + optind, argv + argc);
  if (positional.empty()) return usage_error("the following arguments are required: path");
  if (positional.size() > 1) {
    std::string extra;
    for (std::size_t i = 1; i < positional.size(); ++i) extra += (i > 1 ? " " : "") + positional[i];
    return usage_error("unrecognized arguments: " + extra);
  }
  options.path = positional[0];
  // The output name is checked only after everything else has parsed, so a missing path is
  // reported first.
  if (const auto problem = page_name_problem(options.output))
    return usage_error("argument -o/--output: " + *problem);
  return options;
}

std::variant<TimeWindow, std::string> read_time_window(const Options& options) {
  TimeWindow window;
  if (!options.start.empty()) {
    window.start = parse_iso_datetime(options.start);
    if (!window.start)
      return "Error: Invalid --start format: " + quoted(options.start) +
             ". Use ISO format like 2026-01-15 or 2026-01-15T08:00:00";
  }
  if (!options.end.empty()) {
    window.end = parse_iso_datetime(options.end);
    if (!window.end)
      return "Error: Invalid --end format: " + quoted(options.end) +
             ". Use ISO format like 2026-02-01 or 2026-02-01T17:00:00";
  }
  // Either bound alone is accepted; with both, equal values are refused as well as an end before
  // the start.
  if (window.start && window.end && !(*window.start < *window.end))
    return std::string("Error: --start must be before --end");
  return window;
}

}  // namespace quorvane::cli
