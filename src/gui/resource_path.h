// Where the window finds its data files (the icon): a folder named by QUORVANE_DATA_DIR, the
// installed data folder, or the current folder.
#pragma once

#include <filesystem>

namespace quorvane {

// The window's icon, relative to the resource folder.
inline constexpr const char* kIconFile = "icon/quorvane.ico";

// The environment variable that names the data folder, for a program that is not installed:
// run from the build tree, it points at the source tree (make gui and the window tests set it).
inline constexpr const char* kDataDirVariable = "QUORVANE_DATA_DIR";

// What the choice of the resource folder depends on.
struct ResourcePlaces {
  std::filesystem::path data_dir;        // QUORVANE_DATA_DIR; empty when unset or empty
  std::filesystem::path executable_dir;  // the folder of the running program
  std::filesystem::path current_dir;
};

// The resource folder: data_dir when it is an existing folder; else for an installed program
// executable_dir/../share/quorvane when that folder exists, or in the Windows layout
// executable_dir itself when it holds icon/; current_dir otherwise. No path of the tree the
// program was built in is compiled into it.
std::filesystem::path resource_root(const ResourcePlaces& places, bool windows_layout);

// The places of this process: QUORVANE_DATA_DIR, its executable, the current folder.
ResourcePlaces current_resource_places();

// relative joined to the resource folder of this process.
std::filesystem::path resource_path(const std::filesystem::path& relative);

}  // namespace quorvane
