#include "core/log_text_normalizer.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "support/reference_text.h"

namespace quorvane {
namespace {

std::string normalized(std::string_view bytes, std::size_t piece) {
  std::string out;
  LogTextNormalizer n([&](std::string_view text) { out += text; });
  for (std::size_t i = 0; i < bytes.size(); i += piece) n.push(bytes.substr(i, piece));
  n.finish();
  return out;
}

// Line ends, invalid and truncated sequences, and valid multi-byte characters of every length,
// wherever the pieces are cut.
TEST(LogTextNormalizer, SameTextWhereverThePiecesAreCut) {
  const std::string bytes =
      "a\r\nb\rc\n\r\r\n\n"
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"  // é € 😀
      "\xE2\x82\r\xF0\x9F\x98\n"              // truncated before a line end
      "\xED\xA0\x80\xC0\xAF\xF4\x90\x80\x80"  // surrogate, overlong, above U+10FFFF
      "\x80\xBF\xFF z\r\xE2\x82";             // stray continuations; truncated at the end
  const std::string want = reference_text(bytes);
  ASSERT_NE(want.find("\xEF\xBF\xBD"), std::string::npos);
  for (std::size_t piece = 1; piece <= bytes.size(); ++piece)
    EXPECT_EQ(normalized(bytes, piece), want) << "pieces of " << piece;
  // Every single cut point.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    std::string out;
    LogTextNormalizer n([&](std::string_view text) { out += text; });
    n.push(std::string_view(bytes).substr(0, cut));
    n.push(std::string_view(bytes).substr(cut));
    n.finish();
    EXPECT_EQ(out, want) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace quorvane
