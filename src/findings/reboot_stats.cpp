/*
 * Turns the times of unexpected reboots into their count, the mean and median gap between
 * neighbouring reboots in days, and the observed days per reboot; session_reboot_stats picks those
 * times out of the sessions and passes them with the sessions' observation window.
 */
#include "findings/reboot_stats.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace quorvane {
namespace {

constexpr double kSecondsPerDay = 86400.0;

}  // namespace

RebootStats _compute_reboot_stats(std::vector<Timestamp> timestamps,
                                  std::optional<Timestamp> obs_start,
                                  std::optional<Timestamp> obs_end) {
  RebootStats stats;
  stats.count = static_cast<std::int64_t>(timestamps.size());

  if (timestamps.size() >= 2) {
    // Sorting makes each gap a forward step between neighbours; the vector is a by-value copy.
    std::sort(timestamps.begin(), timestamps.end());
    std::vector<double> intervals;
    double sum = 0.0;
    for (std::size_t i = 1; i < timestamps.size(); ++i) {
      intervals.push_back(seconds_between(timestamps[i], timestamps[i - 1]) / kSecondsPerDay);
      sum += intervals.back();
    }
    stats.mean_days = sum / static_cast<double>(intervals.size());
    std::sort(intervals.begin(), intervals.end());
    const std::size_t mid = intervals.size() / 2;
    // Gaps 1, 3, 2, 4 sort to 1, 2, 3, 4; mid is 2, so the median is (2 + 3) / 2 = 2.5.
    stats.median_days =
        intervals.size() % 2 == 1 ? intervals[mid] : (intervals[mid - 1] + intervals[mid]) / 2.0;
  }

  // A 30-day window with 3 reboots gives 10 days.
  if (stats.count > 0 && obs_start && obs_end && *obs_end > *obs_start) {
    stats.mtbf_days =
        seconds_between(*obs_end, *obs_start) / kSecondsPerDay / static_cast<double>(stats.count);
  }
  return stats;
}

RebootStats session_reboot_stats(const std::vector<Session>& sessions) {
  std::vector<Timestamp> reboots;
  for (const auto& s : sessions)
    if (s.end_reason == kEndUnexpectedReboot && s.last_real_timestamp)
      reboots.push_back(*s.last_real_timestamp);
  const ObservationWindow window = observation_window(sessions);
  return _compute_reboot_stats(std::move(reboots), window.start, window.end);
}

}  // namespace quorvane
