// What the pipeline records about one log file that was read to its end.
#pragma once

#include <cstdint>
#include <optional>

#include "core/ordered_map.h"
#include "core/timestamp.h"

namespace quorvane {

// First and last mean position in the file, not the earliest and latest time. All four times
// and the line count are taken before the time window is applied.
struct FileMeta {
  std::optional<Timestamp> first_ts;
  std::optional<Timestamp> last_ts;
  std::optional<Timestamp> first_real_ts;
  std::optional<Timestamp> last_real_ts;
  std::int64_t size = 0;
  bool has_boot = false;
  std::int64_t line_count = 0;

  bool operator==(const FileMeta&) const = default;
};

// File name -> FileMeta, in processing order.
using FileMetaMap = OrderedMap<FileMeta>;

}  // namespace quorvane
