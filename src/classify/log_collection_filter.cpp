#include "classify/log_collection_filter.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace quorvane {
namespace {

// The longest distance between a Telnet open and its close.
constexpr std::chrono::seconds kSessionMax{120};
// The session length assumed after an open that has no close.
constexpr std::chrono::seconds kSessionAssumed{60};

struct Window {
  Timestamp start;
  Timestamp end;
};

std::vector<Timestamp> sorted_times(const std::vector<LogEvent>& events, EventType type) {
  std::vector<Timestamp> times;
  for (const LogEvent& ev : events)
    if (ev.event_type == type) times.push_back(ev.timestamp);
  std::stable_sort(times.begin(), times.end());
  return times;
}

std::vector<Window> session_windows(const std::vector<Timestamp>& opens,
                                    const std::vector<Timestamp>& closes) {
  std::vector<Window> windows;
  for (const Timestamp open : opens) {
    // The last close from the open to 120 s after it ends the session.
    const auto after_limit = std::upper_bound(closes.begin(), closes.end(), open + kSessionMax);
    const bool closed = after_limit != closes.begin() && *std::prev(after_limit) >= open;
    windows.push_back({open, closed ? *std::prev(after_limit) : open + kSessionAssumed});
  }
  // A close whose open lies outside the logs (or too far back) still marks the time before it.
  for (const Timestamp close : closes) {
    const Timestamp from = close - kSessionMax;
    const auto it = std::lower_bound(opens.begin(), opens.end(), from);
    if (it == opens.end() || *it > close) windows.push_back({from, close});
  }
  return windows;
}

std::vector<Window> merged(std::vector<Window> windows) {
  std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<Window> out;
  for (const Window& w : windows) {
    if (!out.empty() && w.start <= out.back().end)
      out.back().end = std::max(out.back().end, w.end);
    else
      out.push_back(w);
  }
  return out;
}

bool inside(const std::vector<Window>& windows, Timestamp ts) {
  // The last window starting at or before ts is the only one that can hold it.
  auto it = std::upper_bound(windows.begin(), windows.end(), ts,
                             [](Timestamp t, const Window& w) { return t < w.start; });
  return it != windows.begin() && ts <= std::prev(it)->end;
}

}  // namespace

int filter_log_collection_i2c(std::vector<LogEvent>& events) {
  const std::vector<Timestamp> opens = sorted_times(events, EventType::telnet_opened);
  const std::vector<Timestamp> closes = sorted_times(events, EventType::telnet_closed);
  if (opens.empty() && closes.empty()) return 0;

  const std::vector<Window> windows = merged(session_windows(opens, closes));
  int marked = 0;
  for (LogEvent& ev : events) {
    if (ev.event_type != EventType::i2c_failure && ev.event_type != EventType::i2c_error) continue;
    if (!inside(windows, ev.timestamp)) continue;
    ev.mark_log_collection();
    ++marked;
  }
  return marked;
}

}  // namespace quorvane
