/*
 * Reads the window program's arguments in one pass. The first of help, version or the icon-path
 * check ends the run with its text and status 0. An unknown option ends it with a usage error and
 * status 2. Otherwise the first non-option becomes the picker's folder. After "--" every argument
 * counts as a non-option, so a folder whose name looks like an option can still be given.
 */
#include "gui/window_options.h"

#include "core/platform.h"
#include "core/text.h"
#include "gui/resource_path.h"
#include "version.h"

namespace quorvane {

namespace {

constexpr const char* kUsage = "usage: quorvane [-h] [--version] [PATH]\n";

constexpr const char* kHelp =
    "\n"
    "Open the Quorvane window: analyze AMX DGX switcher log files and generate reports.\n"
    "\n"
    "positional arguments:\n"
    "  PATH        DGX log directory or parent directory to put into the folder picker\n"
    "              (analyzed when Analyze Logs is pressed)\n"
    "\n"
    "options:\n"
    "  -h, --help  show this help message and exit\n"
    "  --version   show program's version number and exit\n";

// Prints the icon file the window would load; for the installation checks, not in the help.
constexpr const char* kIconPathOption = "--print-icon-path";

WindowExit usage_error(const std::string& complaint) {
  return WindowExit{2, {}, std::string(kUsage) + "quorvane: error: " + complaint + '\n'};
}

}  // namespace

std::variant<WindowStart, WindowExit> parse_window_arguments(
    const std::vector<std::string>& arguments) {
  WindowStart start;
  std::vector<std::string> extra;
  bool options_end = false;
  for (const std::string& a : arguments) {
    if (!options_end && a == "--") {
      options_end = true;
    } else if (!options_end && (a == "-h" || a == "--help")) {
      return WindowExit{0, std::string(kUsage) + kHelp, {}};
    } else if (!options_end && a == "--version") {
      return WindowExit{0, std::string(kVersionText) + '\n', {}};
    } else if (!options_end && a == kIconPathOption) {
      return WindowExit{0, platform::utf8_of(resource_path(kIconFile)) + '\n', {}};
    } else if (!options_end && a.size() > 1 && a[0] == '-') {
      return usage_error("unrecognized arguments: " + printable(a));
    } else if (!start.folder) {
      start.folder = a;
    } else {
      extra.push_back(a);
    }
  }
  // Surplus positionals are reported only after the loop, so an option later in the list still
  // wins: "a b --version" prints the version instead of an error.
  if (!extra.empty()) {
    std::string listed;
    for (const std::string& e : extra) listed += (listed.empty() ? "" : " ") + printable(e);
    return usage_error("unrecognized arguments: " + listed);
  }
  return start;
}

}  // namespace quorvane
