#include "gui/resource_path.h"

#include <cstdlib>
#include <system_error>

#include "core/platform.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p) {
  if (p.empty()) return false;
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The data folder the environment names; empty when the variable is unset or empty. On
// Windows the variable is read as UTF-16, so folder names outside the code page survive.
fs::path data_dir_from_environment() {
#if defined(_WIN32)
  const wchar_t* value = _wgetenv(L"QUORVANE_DATA_DIR");
#else
  const char* value = std::getenv(kDataDirVariable);
#endif
  if (value == nullptr) return {};
  return fs::path(value);
}

}  // namespace

fs::path resource_root(const ResourcePlaces& places, bool windows_layout) {
  if (is_folder(places.data_dir)) return places.data_dir;
  if (!places.executable_dir.empty()) {
    if (windows_layout) {
      // Installed or unpacked on Windows, the data folder lies beside the program.
      if (is_folder(places.executable_dir / "icon")) return places.executable_dir;
    } else {
      fs::path installed = places.executable_dir.parent_path() / "share" / "quorvane";
      if (is_folder(installed)) return installed;
    }
  }
  return places.current_dir;
}

ResourcePlaces current_resource_places() {
  ResourcePlaces places;
  places.data_dir = data_dir_from_environment();
  const fs::path exe = platform::executable_path();
  if (!exe.empty()) places.executable_dir = exe.parent_path();
  std::error_code ec;
  places.current_dir = fs::current_path(ec);
  if (ec) places.current_dir = ".";
  return places;
}

fs::path resource_path(const fs::path& relative) {
  return resource_root(current_resource_places(), platform::kWindows) /
         fs::path(relative).make_preferred();
}

}  // namespace quorvane
