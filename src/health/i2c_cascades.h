// I2C cascades: bursts of I2C errors that hit three or more boards within five seconds.
//
// On a DGX switcher this pattern triggers a hard reboot of the MCPU. Each cascade is also
// classified: reboot related when a reboot the system was already carrying out follows within
// 10 seconds, log collection when it starts at most 30 seconds before the end of one of its
// files. I2C errors that the log-collection filter marked never take part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/file_meta.h"
#include "core/log_event.h"
#include "core/source_ref.h"
#include "core/timestamp.h"

namespace quorvane {

struct I2CCascade {
  // Time of the first event of the cascade's window.
  Timestamp timestamp{};
  // Distinct BCPU numbers ("?" for an error without one), sorted as texts.
  std::vector<std::string> bcpus;
  // I2C error events in the window, repeats on one board included.
  std::int64_t count = 0;
  bool real_time = false;
  // Every event of the window, in window order.
  std::vector<SourceRef> sources;
  // Distinct file names of the window's events, in order of first appearance.
  std::vector<std::string> filenames;
  bool reboot_related = false;
  // Present only when reboot_related: the reboot event's detail, or "System reboot".
  std::optional<std::string> reboot_detail;
  bool log_collection = false;

  bool operator==(const I2CCascade&) const = default;
};

// Cascades in the order of detection. Of `file_meta` only last_ts is read; an empty map marks
// no cascade as log collection.
std::vector<I2CCascade> detect_i2c_cascades(const std::vector<LogEvent>& events,
                                            const FileMetaMap& file_meta);

}  // namespace quorvane
