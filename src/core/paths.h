// Path helpers shared by the finder, the log-file selection, the record loader and the run:
// the platform's normal form, a fixed path order, the hidden-path test and a folder walk.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quorvane {

// The path as the platform writes it: no doubled or trailing separators, no "." components
// (a lone "." stays).
std::string normal_form(const std::filesystem::path& path);

// The last component of a path as given; empty for a path that has none, such as ".".
std::string dir_name_of(const std::filesystem::path& path);

// Compares paths component by component, each by code point.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// True when a path relative to a search root has a component beginning with a point.
bool is_hidden_below(const std::filesystem::path& relative);

// Calls on_entry for every entry at every level below root, without following links to
// folders; folders that cannot be read are passed over and the walk goes on.
void walk_below(const std::filesystem::path& root,
                const std::function<void(const std::filesystem::directory_entry&)>& on_entry);

}  // namespace quorvane
