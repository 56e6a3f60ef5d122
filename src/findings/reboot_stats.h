// Reboot statistics: how often a switcher rebooted unexpectedly, and how regularly.
//
// The system report computes them for one switcher from its sessions, the fleet summary for
// every switcher from its stored record; both hand over the times of the unexpected reboots
// and the observation window the logs cover.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/timestamp.h"
#include "health/sessions.h"

namespace quorvane {

struct RebootStats {
  std::int64_t count = 0;
  // Mean and median time between consecutive reboots; absent with fewer than two reboots.
  std::optional<double> mean_days;
  std::optional<double> median_days;
  // Observed time per reboot; absent without reboots or without a window of positive length.
  std::optional<double> mtbf_days;

  bool operator==(const RebootStats&) const = default;
};

// `timestamps`: one per unexpected reboot, in any order. `obs_start`, `obs_end`: the
// observation window, each absent when unknown.
RebootStats _compute_reboot_stats(std::vector<Timestamp> timestamps,
                                  std::optional<Timestamp> obs_start,
                                  std::optional<Timestamp> obs_end);

// The statistics of one log directory: the last real time of every session that ended in
// "Unexpected reboot" (and has one), over the window from the earliest first real time to
// the latest last real time of all sessions.
RebootStats session_reboot_stats(const std::vector<Session>& sessions);

}  // namespace quorvane
