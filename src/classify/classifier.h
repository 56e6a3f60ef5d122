// The event classifier: turns one parsed log line into zero, one or two typed events.
//
// All knowledge of the texts a switcher writes into its logs lives here; every later analysis
// reads a line only through the event type and details produced below. The rules are one
// table, a row per rule, in classify/rules.h. The classifier keeps no state between lines. Its
// patterns and tables are built once per process, on first use, and may be used from several
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/log_event.h"
#include "core/timestamp.h"

namespace quorvane {

// The events of one log line: none when no rule applies, usually one, and two when a board
// version line also satisfies a later rule (the board_version event comes first). `message`
// is stored as given; the rules test it with white space trimmed from both ends.
std::vector<LogEvent> classify_event(Timestamp ts, std::string_view level, std::string_view module,
                                     std::string_view message, std::string_view filename,
                                     std::int64_t line_num);

// Appends the events of one log line to out, their texts stored by the arena, and returns how
// many were appended. A line that yields no event allocates nothing, and most such lines are
// dismissed after one quick pass over the message.
std::size_t classify_event_into(std::vector<LogEvent>& out, EventArena& arena, Timestamp ts,
                                std::string_view level, std::string_view module,
                                std::string_view message, std::string_view filename,
                                std::int64_t line_num);

}  // namespace quorvane
