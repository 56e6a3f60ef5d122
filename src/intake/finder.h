// Finding the log directories under the path the user gave: one per switcher log collection.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace quorvane {

// The finder's failure; the message is shown to the user as it stands (the command line puts
// "Error: " before it).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The log directories under path, in a fixed order, never empty. Throws InputError with
// "{path} is not a directory" or "No .log files found in {path} or its subdirectories"; or,
// where a path is longer than the system allows, with a message that says so: for the path
// itself, or for folders below it that could not be searched when nothing was found in the
// others.
std::vector<std::filesystem::path> find_dgx_directories(const std::filesystem::path& path);

}  // namespace quorvane
