// The optional window of wall-clock time that an analysis is narrowed to.
#pragma once

#include <optional>

#include "core/timestamp.h"

namespace quorvane {

// Both bounds are inclusive; either may be absent. The window is active when at least one
// bound is given.
struct TimeWindow {
  std::optional<Timestamp> start;
  std::optional<Timestamp> end;

  bool active() const { return start.has_value() || end.has_value(); }
  bool operator==(const TimeWindow&) const = default;
};

}  // namespace quorvane
