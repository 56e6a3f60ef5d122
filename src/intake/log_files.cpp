/*
 * Picks a directory's log files and fixes the order they are processed in. select_log_files lists
 * the folder and keeps the names that pass matches_log_pattern's ".log" suffix test, except
 * ActiveLogtail.log. It sorts them by file_group first and by byte order second, so every group-0
 * name comes before every group-1 name.
 */
#include "intake/log_files.h"

#include <algorithm>
#include <system_error>

#include "core/paths.h"
#include "core/platform.h"
#include "core/text.h"
#include "core/timestamp.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// Group 0 holds the files of the unsynchronised clock era, which come first.
int file_group(const std::string& name) {
  // The first four bytes, when all are digits, are read as a year, so "2061_a.log" gives 2061.
  // Shorter names and names that start with a non-digit fall to group 1.
  if (name.size() < 4) return 1;
  int year = 0;
  for (int i = 0; i < 4; ++i) {
    if (!is_digit(name[static_cast<std::size_t>(i)])) return 1;
    year = year * 10 + (name[static_cast<std::size_t>(i)] - '0');
  }
  return year >= CLOCK_PRESYNC_ERA_MIN ? 0 : 1;
}

}  // namespace

bool matches_log_pattern(const std::string& name) {
  return name_ends_with(name, ".log");
}

std::vector<std::string> select_log_files(const fs::path& dgx_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dgx_dir, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = platform::utf8_of(it->path().filename());
    if (matches_log_pattern(name) && !same_name(name, "ActiveLogtail.log"))
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int ga = file_group(a);
    const int gb = file_group(b);
    if (ga != gb) return ga < gb;
    return a < b;  // byte order, which is code point order for UTF-8 names
  });
  return names;
}

}  // namespace quorvane
