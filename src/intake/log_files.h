// Which entries of a log directory are log files, and the order they are processed in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane {

// True when a folder entry's name matches the log pattern: it ends in ".log", in any letter case
// where file names ignore it (Windows).
bool matches_log_pattern(const std::string& name);

// The selected log files of a directory in processing order: names matching the log pattern
// except ActiveLogtail.log (by the same letter-case rule), those of the unsynchronised clock era
// (a name beginning with four digits of value 2050 or more) first, then by name compared byte by
// byte. Empty when the directory cannot be listed.
std::vector<std::string> select_log_files(const std::filesystem::path& dgx_dir);

}  // namespace quorvane
