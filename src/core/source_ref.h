// A source reference: a log file name and a 1-based line number in it. The report turns each
// into a link that opens the embedded log viewer at that line.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

struct SourceRef {
  std::string file;
  std::int64_t line = 0;

  bool operator==(const SourceRef&) const = default;
};

}  // namespace quorvane
