#include "health/i2c_cascades.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace quorvane {
namespace {

constexpr double kWindowSeconds = 5.0;
constexpr std::size_t kMinBoards = 3;
constexpr double kRebootSeconds = 10.0;
constexpr double kFileEndSeconds = 30.0;

std::string bcpu_of(const LogEvent& ev) {
  return ev.text_or(Detail::bcpu, "?");
}

// Among reboot events at the same time, arming comes before waiting before execution.
int reboot_rank(EventType type) {
  switch (type) {
    case EventType::reboot_armed:
      return 0;
    case EventType::reboot_waiting:
      return 1;
    default:
      return 2;
  }
}

// A cascade from a closed window, or nothing when it hit fewer than three boards.
std::optional<I2CCascade> cascade_of(const std::vector<const LogEvent*>& window) {
  std::vector<std::string> bcpus;
  bcpus.reserve(window.size());
  for (const LogEvent* ev : window) bcpus.push_back(bcpu_of(*ev));
  std::sort(bcpus.begin(), bcpus.end());
  bcpus.erase(std::unique(bcpus.begin(), bcpus.end()), bcpus.end());
  if (bcpus.size() < kMinBoards) return std::nullopt;

  I2CCascade c;
  c.timestamp = window.front()->timestamp;
  c.bcpus = std::move(bcpus);
  c.count = static_cast<std::int64_t>(window.size());
  c.real_time = is_real_timestamp(c.timestamp);
  std::unordered_set<std::string_view> seen;  // a window may span any number of files
  for (const LogEvent* ev : window) {
    const std::string_view file = ev->filename();
    c.sources.push_back({std::string(file), ev->line_num});
    if (seen.insert(file).second) c.filenames.emplace_back(file);
  }
  return c;
}

}  // namespace

std::vector<I2CCascade> detect_i2c_cascades(const std::vector<LogEvent>& events,
                                            const FileMetaMap& file_meta) {
  // Candidates stay in event-list order (file order, then line order): files of one directory
  // may run on different clocks, so a time sort would tear apart what one file shows together.
  std::vector<const LogEvent*> candidates;
  std::vector<const LogEvent*> reboots;
  for (const auto& ev : events) {
    switch (ev.event_type) {
      case EventType::i2c_error:
        if (!ev.log_collection()) candidates.push_back(&ev);
        break;
      case EventType::reboot_armed:
      case EventType::reboot_waiting:
      case EventType::reboot_executed:
        reboots.push_back(&ev);
        break;
      default:
        break;
    }
  }
  if (candidates.empty()) return {};
  std::stable_sort(reboots.begin(), reboots.end(), [](const LogEvent* a, const LogEvent* b) {
    if (a->timestamp != b->timestamp) return a->timestamp < b->timestamp;
    return reboot_rank(a->event_type) < reboot_rank(b->event_type);
  });

  // Windows are anchored at their first event and do not slide. A candidate joins the open
  // window when it lies within 5 seconds of the window's start in either direction: a clock
  // set back by a moment stays in the window, while the jump from the unsynchronised era to
  // real time (or back) starts a new one instead of swallowing every later error.
  std::vector<I2CCascade> cascades;
  std::vector<const LogEvent*> window;
  auto close_window = [&] {
    if (auto c = cascade_of(window)) cascades.push_back(std::move(*c));
    window.clear();
  };
  for (const LogEvent* ev : candidates) {
    if (!window.empty()) {
      const double offset = seconds_between(ev->timestamp, window.front()->timestamp);
      if (offset < -kWindowSeconds || offset > kWindowSeconds) close_window();
    }
    window.push_back(ev);
  }
  close_window();

  for (I2CCascade& c : cascades) {
    // Collecting the logs provokes I2C errors; a cascade right before a file's last line is
    // most likely that.
    for (const auto& name : c.filenames) {
      const FileMeta* meta = file_meta.find(name);
      if (!meta || !meta->last_ts) continue;
      const double before_end = seconds_between(*meta->last_ts, c.timestamp);
      if (before_end >= 0.0 && before_end <= kFileEndSeconds) {
        c.log_collection = true;
        break;
      }
    }
    // The first reboot event at or after the cascade's start, looked up rather than walked
    // to: cascades and reboots may both be many.
    const auto next =
        std::lower_bound(reboots.begin(), reboots.end(), c.timestamp,
                         [](const LogEvent* r, Timestamp t) { return r->timestamp < t; });
    if (next != reboots.end() &&
        seconds_between((*next)->timestamp, c.timestamp) <= kRebootSeconds) {
      c.reboot_related = true;
      c.reboot_detail = (*next)->text(Detail::detail).value_or("System reboot");
    }
  }
  return cascades;
}

}  // namespace quorvane
