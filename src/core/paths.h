// Path helpers shared by the finder, the log-file selection, the record loader and the run:
// the platform's normal form, a fixed path order, the hidden-path test and a folder walk.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvane {

// The path as the platform writes it: its own separator (a backslash on Windows, where a slash
// separates too), no doubled or trailing separators, no "." components (a lone "." stays); the
// root ("/", a drive with or without its separator, the two that begin a network path) kept.
std::string normal_form(const std::filesystem::path& path);

// The last component of a path as given; empty for a path that has none, such as ".".
std::string dir_name_of(const std::filesystem::path& path);

// Compares paths component by component, each by code point; on Windows, where names ignore
// letter case, each component lower-cased first (and a root's "/" and "\\" taken alike).
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// True when a path relative to a search root has a component beginning with a point.
bool is_hidden_below(const std::filesystem::path& relative);

// Whether two file names name the same file: equal, or on Windows equal but for letter case.
bool same_name(std::string_view a, std::string_view b);

// Whether a file name ends with a suffix, by the same rule.
bool name_ends_with(std::string_view name, std::string_view suffix);

// Calls on_entry for every entry at every level below root, without following links to
// folders (on Windows junctions too, which could otherwise lead the walk round in a circle);
// folders that cannot be read are passed over and the walk goes on, each told to on_unread
// (when given) with its error.
void walk_below(const std::filesystem::path& root,
                const std::function<void(const std::filesystem::directory_entry&)>& on_entry,
                const std::function<void(const std::filesystem::path&, const std::error_code&)>&
                    on_unread = nullptr);

}  // namespace quorvane
