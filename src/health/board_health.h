// Health per board CPU (BCPU) and EDID activity.
//
// analyze_bcpu_health condenses the event list into one record per BCPU: I2C failure bursts,
// board faults with their reason codes, recoveries, unavailability, status-fetch and RX-check
// failures, board type and firmware. analyze_edid counts EDID clears per board port, finds
// ports that cleared their EDID in a rapid sustained series (storms) and counts the outputs
// that failed to fetch an EDID. I2C events marked as log collection count for no board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/log_event.h"
#include "core/ordered_map.h"
#include "core/source_ref.h"
#include "core/timestamp.h"

namespace quorvane {

struct BCPUHealth {
  // "BCPU" followed by the events' BCPU number text, leading zeros kept.
  std::string name;
  // Bursts of I2C events: each burst spans 2 seconds from its first event.
  std::int64_t i2c_failure_events = 0;
  std::int64_t board_faults = 0;
  // Board faults per reason code ("?" when none), in order of first appearance.
  OrderedMap<std::int64_t> fault_reasons;
  std::int64_t status_fetch_failures = 0;
  std::int64_t recoveries = 0;
  std::int64_t unavailable_count = 0;
  std::optional<std::string> board_type;
  std::optional<std::string> firmware_version;
  // Times of the board faults that carry real timestamps.
  std::vector<Timestamp> fault_timestamps;
  // Every board fault, real time or not.
  std::vector<SourceRef> fault_sources;
  // Every I2C event counted for the board.
  std::vector<SourceRef> i2c_failure_sources;
  std::int64_t rx_check_failures = 0;
  std::vector<SourceRef> rx_check_sources;

  bool operator==(const BCPUHealth&) const = default;
};

// Number of edid_cleared events of one (bcpu, port) pair.
struct EdidPairCount {
  std::string bcpu;
  std::string port;
  std::int64_t count = 0;

  bool operator==(const EdidPairCount&) const = default;
};

// A port that cleared its EDID in a rapid, sustained series.
struct EdidStorm {
  std::string bcpu;
  std::string port;
  // Every edid_cleared event of the pair, real time or not.
  std::int64_t count = 0;
  // The median of the gaps under 60 seconds between the pair's real times, in seconds.
  double avg_interval = 0.0;
  std::vector<SourceRef> sources;

  bool operator==(const EdidStorm&) const = default;
};

struct EdidAnalysis {
  // One entry per (bcpu, port) pair, in order of first appearance.
  std::vector<EdidPairCount> counts;
  // In the order of the pairs' first real-timestamped event.
  std::vector<EdidStorm> storms;
  // Output ("?" when missing) -> number of edid_fetch_fail events.
  OrderedMap<std::int64_t> fetch_fails;
  // Output -> the file names and lines of those events.
  OrderedMap<std::vector<SourceRef>> fetch_sources;

  bool operator==(const EdidAnalysis&) const = default;
};

// Board name -> health, in the order in which the boards were first touched.
OrderedMap<BCPUHealth> analyze_bcpu_health(const std::vector<LogEvent>& events);

EdidAnalysis analyze_edid(const std::vector<LogEvent>& events);

}  // namespace quorvane
