// The log-collection filter: marks the I2C events that collecting the logs provoked.
//
// Logs are collected over a Telnet shell, and the collection queries the boards, which makes
// the switcher log short bursts of I2C errors that are no faults. Events inside a window around
// a Telnet session are marked, never removed; the board-health, cascade and error-summary
// analyses leave marked events out.
#pragma once

#include <vector>

#include "core/log_event.h"

namespace quorvane {

// Marks (LogEvent::mark_log_collection) every i2c_failure and i2c_error event that lies in
// a window around a Telnet shell session, and returns how many events it marked.
//
// Windows: an open at O runs to the last close that lies from O to O + 120 s (or to O + 60 s
// when there is none); a close at C with no open from C - 120 s to C gets (C - 120 s, C).
// Windows include both ends; overlapping or touching windows are merged first.
int filter_log_collection_i2c(std::vector<LogEvent>& events);

}  // namespace quorvane
