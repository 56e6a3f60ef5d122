// Where the window finds its data files (the icon): the installed data folder, the source tree
// when run from the build tree, or the current folder.
#pragma once

#include <filesystem>

namespace quorvane {

// The window's icon, relative to the resource folder.
inline constexpr const char* kIconFile = "icon/quorvane.ico";

// What the choice of the resource folder depends on.
struct ResourcePlaces {
  std::filesystem::path executable_dir;  // the folder of the running program
  std::filesystem::path build_bin_dir;   // where the build tree puts the program
  std::filesystem::path source_dir;      // the source tree that build came from
  std::filesystem::path current_dir;
};

// The resource folder: for an installed program executable_dir/../share/quorvane when that
// folder exists, or in the Windows layout executable_dir itself when it holds icon/; source_dir
// when the program runs from build_bin_dir and source_dir holds icon/; current_dir otherwise.
std::filesystem::path resource_root(const ResourcePlaces& places, bool windows_layout);

// The places of this process: its executable, the build tree it was built in, the current
// folder.
ResourcePlaces current_resource_places();

// relative joined to the resource folder of this process.
std::filesystem::path resource_path(const std::filesystem::path& relative);

}  // namespace quorvane
