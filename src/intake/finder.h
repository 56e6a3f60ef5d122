// Finding the log directories under the path the user gave: one per switcher log collection.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane {

// The finder's failure in raise mode; the message is shown to the user as it stands.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls on_entry for every entry at every level below root, without following links to
// folders; folders that cannot be read are passed over and the walk goes on.
void walk_below(const std::filesystem::path& root,
                const std::function<void(const std::filesystem::directory_entry&)>& on_entry);

// True when a path relative to a search root has a component beginning with a point.
bool is_hidden_below(const std::filesystem::path& relative);

// True when a folder entry's name matches the log pattern (ends in ".log", case respected).
bool matches_log_pattern(const std::string& name);

// Compares paths component by component, each by code point.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// The path as the platform writes it: no doubled or trailing separators, no "." components
// (a lone "." stays).
std::string normal_form(const std::filesystem::path& path);

// The last component of a path as given; empty for a path that has none, such as ".".
std::string dir_name_of(const std::filesystem::path& path);

// The log directories under path, in a fixed order, never empty. In exit mode a failure
// writes "Error: ..." to standard error and ends the process with status 1; otherwise it
// throws InputError.
std::vector<std::filesystem::path> find_dgx_directories(const std::filesystem::path& path,
                                                        bool exit_on_error = true);

}  // namespace quorvane
