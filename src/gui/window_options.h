// The window program's own arguments, read before wxWidgets starts so that the help and the
// version need no display: `quorvane [-h] [--version] [PATH]`.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvane {

// What the window starts with: a folder for the picker (not analysed until the button is
// pressed).
struct WindowStart {
  std::optional<std::string> folder;
};

// The program ends at once: texts for standard output and standard error, and the status
// (0 after the help, the version or the icon path; 2 after a usage error).
struct WindowExit {
  int status = 0;
  std::string out;
  std::string err;
};

// The arguments after the program's name, as UTF-8 text.
std::variant<WindowStart, WindowExit> parse_window_arguments(
    const std::vector<std::string>& arguments);

}  // namespace quorvane
