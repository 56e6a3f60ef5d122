// The command line's arguments and the time window they give.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/time_window.h"

namespace quorvane::cli {

struct Options {
  std::string path;
  std::string output = "analysis.html";
  bool no_browser = false;
  bool summary = false;  // rebuild the fleet summary from stored records only
  std::string start;     // empty: not given
  std::string end;
};

// What parsing the arguments ends in: options to run with, or an exit status after the help
// or the version (0) or a usage error (2) has been printed.
struct ExitWith {
  int status;
};
std::variant<Options, ExitWith> parse_arguments(int argc, char** argv);

// Reads and checks the window bounds; on failure the error text for standard error.
std::variant<TimeWindow, std::string> read_time_window(const Options& options);

}  // namespace quorvane::cli
