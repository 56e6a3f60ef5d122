// The log line grammar: a time, a level, a module and a free-text message.
//
// parse_line is on the hot path (every line of every file), so it is written by hand; a
// differential test holds it equal to LINE_RE run by a backtracking regular-expression engine.
#pragma once

#include <optional>
#include <string_view>

#include "core/timestamp.h"

namespace quorvane {

// The grammar as a regular expression, matched against the line with white space trimmed from
// both ends.
inline constexpr std::string_view LINE_RE =
    R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3})\s+(INFO|WARN|ERROR)\s+(\S+)\s*:\s*(.*)$)";

// The four fields of a recognised log line. The texts are views into the line given to
// parse_line; level views a static text.
struct LogLine {
  Timestamp timestamp;
  std::string_view level;
  std::string_view module;
  std::string_view message;
};

// Recognises one line (its line end may still be attached); absent when it is not a log line.
std::optional<LogLine> parse_line(std::string_view line);

}  // namespace quorvane
