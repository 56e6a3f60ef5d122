#include "intake/finder.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include "core/paths.h"
#include "core/platform.h"
#include "intake/log_files.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// Entry names of a folder; empty when it cannot be listed.
std::vector<fs::directory_entry> entries_of(const fs::path& dir) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(*it);
  }
  return out;
}

bool has_log_entry(const fs::path& dir) {
  for (const auto& e : entries_of(dir))
    if (matches_log_pattern(platform::utf8_of(e.path().filename()))) return true;
  return false;
}

// Whether a path failed, or would fail, for being longer than the system takes.
bool too_long(const fs::path& path, const std::error_code& error) {
  return error == std::errc::filename_too_long || !platform::path_fits(path);
}

// Every folder below root that directly holds a matching entry, without following links to
// folders and passing over folders that cannot be read; beyond_reach is set when some of them
// could not be read because their paths are longer than the system takes.
std::vector<fs::path> deep_search(const fs::path& root, bool& beyond_reach) {
  std::set<fs::path, decltype(&path_less)> found(&path_less);
  walk_below(
      root,
      [&](const fs::directory_entry& e) {
        const fs::path& p = e.path();
        if (!matches_log_pattern(platform::utf8_of(p.filename()))) return;
        if (is_hidden_below(p.lexically_relative(root))) return;
        found.insert(p.parent_path());
      },
      [&](const fs::path& dir, const std::error_code& error) {
        if (too_long(dir, error)) beyond_reach = true;
      });
  return {found.begin(), found.end()};
}

}  // namespace

std::vector<fs::path> find_dgx_directories(const fs::path& path) {
  std::error_code ec;
  const bool folder = fs::is_directory(path, ec);
  // Told also when the question about its kind still had an answer: on some systems (Wine)
  // a folder's attributes are given beyond the limit, its listing is not.
  if (too_long(path, ec))
    throw InputError(normal_form(path) + " cannot be opened: its path is longer than the " +
                     "system allows");
  if (!folder) throw InputError(normal_form(path) + " is not a directory");

  bool top_files = false;
  std::vector<fs::path> subfolders;
  std::vector<fs::directory_entry> entries = entries_of(path);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return path_less(a.path(), b.path()); });
  for (const auto& e : entries) {
    if (matches_log_pattern(platform::utf8_of(e.path().filename()))) top_files = true;
    std::error_code kind_ec;
    if (fs::is_directory(e.path(), kind_ec) && has_log_entry(e.path()))
      subfolders.push_back(path / e.path().filename());
  }

  std::vector<fs::path> result;
  if (top_files) result.push_back(path);
  result.insert(result.end(), subfolders.begin(), subfolders.end());
  if (!result.empty()) return result;

  bool beyond_reach = false;
  result = deep_search(path, beyond_reach);
  if (!result.empty()) return result;
  // Folders too deep for the system to open may hold log files: saying that none were found
  // would mislead.
  if (beyond_reach)
    throw InputError("Folders below " + normal_form(path) +
                     " have paths longer than the system allows and cannot be searched; no .log "
                     "files found in the others");
  throw InputError("No .log files found in " + normal_form(path) + " or its subdirectories");
}

}  // namespace quorvane
