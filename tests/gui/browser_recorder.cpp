// Stands in for the browser in the window tests on Windows, as the handler of .html pages:
//   browser_recorder RECORD ARGUMENT...
// writes the arguments after RECORD, one per line, to the file RECORD (through a temporary
// file renamed into place, so a reader never sees half of it).
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvane::platform::utf8_arguments(argc, argv);
  if (args.size() < 2) return 2;
  const std::filesystem::path record = quorvane::platform::path_from_utf8(args[1]);
  std::filesystem::path temporary = record;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    for (std::size_t i = 2; i < args.size(); ++i) out << args[i] << '\n';
    if (!out) return 1;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, record, ec);
  return ec ? 1 : 0;
}
