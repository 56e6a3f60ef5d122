// Building events by hand for the analyses' tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/log_event.h"
#include "core/timestamp.h"

namespace quorvane::testing {

// A timestamp from its log form ("2024-05-01T10:00:00.000").
inline Timestamp at(std::string_view text) {
  const auto ts = parse_timestamp(text);
  if (!ts) throw std::invalid_argument("bad test time: " + std::string(text));
  return *ts;
}

// `seconds` after `base`, to the microsecond.
inline Timestamp after(Timestamp base, double seconds) {
  return shifted(base, seconds).value();
}

// The fields of an INFO event of module "Test"; a test may change any of them before it builds
// the event (LogEvent(fields)).
inline EventFields event_fields(EventType type, Timestamp ts, Details details = {},
                                std::string file = "a.log", std::int64_t line = 1) {
  EventFields ev;
  ev.timestamp = ts;
  ev.level = LogLevel::info;
  ev.module = "Test";
  ev.event_type = type;
  ev.details = std::move(details);
  ev.filename = std::move(file);
  ev.line_num = line;
  return ev;
}

inline LogEvent make_event(EventType type, Timestamp ts, Details details = {},
                           std::string file = "a.log", std::int64_t line = 1) {
  return LogEvent(event_fields(type, ts, std::move(details), std::move(file), line));
}

inline LogEvent make_event(EventType type, std::string_view time, Details details = {},
                           std::string file = "a.log", std::int64_t line = 1) {
  return make_event(type, at(time), std::move(details), std::move(file), line);
}

}  // namespace quorvane::testing
