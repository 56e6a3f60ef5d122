// The text every log reader of this system hands out, built the slow and obvious way, for
// checking the readers that build it piece by piece.
#pragma once

#include <string>
#include <string_view>

#include "core/text.h"

namespace quorvane {

// The text the log reader sees, built the slow and obvious way: decode the whole file, then
// turn CR LF and lone CR into LF.
inline std::string reference_text(std::string_view bytes) {
  const std::string decoded = decode_utf8(bytes);
  std::string out;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
    } else {
      out.push_back(decoded[i]);
    }
  }
  return out;
}

}  // namespace quorvane
