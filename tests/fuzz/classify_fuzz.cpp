// The classifier and the log-collection filter over the lines of one input: every event
// carries its line's fields, and the filter marks only I2C events, each at most once.
#include <cstdint>
#include <string>
#include <vector>

#include "classify/classifier.h"
#include "classify/log_collection_filter.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "intake/log_line.h"

// Walks the decoded text line by line itself, numbering lines from 1, and holds each classified
// event to the fields of the line it came from.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorvane;
  const std::string text = decode_utf8(fuzz::as_text(bytes, size));
  std::vector<LogEvent> events;
  EventArena arena;
  // number is the 1-based line number that each event must carry as line_num.
  std::int64_t number = 0;
  std::size_t from = 0;
  // The <= also visits the empty piece after a trailing LF, and empty input gives one empty line.
  // After the last piece, end equals the size, so end + 1 leaves the loop.
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(from, end - from);
    ++number;
    if (const auto parsed = parse_line(line)) {
      const std::size_t before = events.size();
      classify_event_into(events, arena, parsed->timestamp, parsed->level, parsed->module,
                          parsed->message, "x.log", number);
      fuzz::require(events.size() - before <= 2, "more than two events from one line");
      for (std::size_t i = before; i < events.size(); ++i) {
        const LogEvent& e = events[i];
        fuzz::require(e.timestamp == parsed->timestamp && level_name(e.level()) == parsed->level &&
                          e.module() == parsed->module && e.message() == parsed->message &&
                          e.filename() == "x.log" && e.line_num == number,
                      "an event does not carry its line's fields");
      }
    }
    from = end + 1;
  }
  // Events may already carry the mark after classification, so the flags are saved first, and only
  // events that the filter newly marks are counted against its return value.
  std::vector<bool> marked_before;
  for (const LogEvent& e : events) marked_before.push_back(e.log_collection());
  const int marked = filter_log_collection_i2c(events);
  int counted = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const LogEvent& e = events[i];
    if (!e.log_collection() || marked_before[i]) continue;
    ++counted;
    fuzz::require(e.event_type == EventType::i2c_failure || e.event_type == EventType::i2c_error,
                  "a non-I2C event was marked");
  }
  fuzz::require(counted == marked, "the filter's count differs from the events it marked");
  return 0;
}
