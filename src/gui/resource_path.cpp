#include "gui/resource_path.h"

#include <system_error>

#include "core/platform.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

bool same_folder(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

fs::path resource_root(const ResourcePlaces& places, bool windows_layout) {
  if (!places.executable_dir.empty()) {
    if (windows_layout) {
      // Installed or unpacked on Windows, the data folder lies beside the program.
      if (is_folder(places.executable_dir / "icon")) return places.executable_dir;
    } else {
      const fs::path installed = places.executable_dir.parent_path() / "share" / "quorvane";
      if (is_folder(installed)) return installed;
    }
  }
  if (same_folder(places.executable_dir, places.build_bin_dir) &&
      is_folder(places.source_dir / "icon"))
    return places.source_dir;
  return places.current_dir;
}

ResourcePlaces current_resource_places() {
  ResourcePlaces places;
  std::error_code ec;
  const fs::path exe = platform::executable_path();
  if (!exe.empty()) places.executable_dir = exe.parent_path();
#ifdef QUORVANE_BUILD_BIN_DIR
  places.build_bin_dir = QUORVANE_BUILD_BIN_DIR;
#endif
#ifdef QUORVANE_SOURCE_DIR
  places.source_dir = QUORVANE_SOURCE_DIR;
#endif
  places.current_dir = fs::current_path(ec);
  if (ec) places.current_dir = ".";
  return places;
}

fs::path resource_path(const fs::path& relative) {
  return resource_root(current_resource_places(), platform::kWindows) /
         fs::path(relative).make_preferred();
}

}  // namespace quorvane
