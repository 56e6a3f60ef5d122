// The text of one of our own asset files (a style sheet or a script), embedded at build time.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane {

// An asset goes into a page as it stands, so it can only be made from a byte array that the
// compiler sees (the generated asset sources); no text read at run time can become one.
class Asset {
 public:
  // bytes ends in the terminating NUL that the generated arrays carry; it is not part of the
  // asset.
  template <std::size_t N>
  consteval explicit Asset(const char (&bytes)[N]) : text_(bytes, N - 1) {}
  constexpr std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

}  // namespace quorvane
