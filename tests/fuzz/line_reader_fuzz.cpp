// The line reader and its decoding, over any bytes, any block size and any line limit: the
// lines are the ones a plain split gives (LF, CR LF and a lone CR end a line, also across
// blocks), cut to the limit, each line's ASCII answer is right, decoded lines are the lines
// decoded, and the text normaliser fed in pieces gives the same lines joined by LF.
#include <cstdint>
#include <string>
#include <vector>

#include "core/line_reader.h"
#include "core/log_text_normalizer.h"
#include "core/text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorvane;
  const auto in = fuzz::reader_input(bytes, size);
  if (!in) return 0;
  const std::size_t block = in->block;
  const std::size_t max_line = in->max_line;
  const std::string_view input = in->file;

  std::vector<std::string> want;
  std::size_t i = 0;
  bool ended = false;  // the input ends with a line end
  while (i < input.size()) {
    const std::size_t end = input.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      want.emplace_back(input.substr(i));
      ended = false;
      break;
    }
    want.emplace_back(input.substr(i, end - i));
    i = end + (input[end] == '\r' && end + 1 < input.size() && input[end + 1] == '\n' ? 2 : 1);
    ended = true;
  }

  const auto& dir = fuzz::write_input("lines.log", input);
  LineReader reader(dir / "lines.log", block, max_line);
  std::string_view line;
  std::size_t n = 0;
  while (reader.next(line)) {
    fuzz::require(n < want.size() && line == std::string_view(want[n]).substr(0, max_line),
                  "a line differs from the split");
    fuzz::require(reader.last_line_ascii() == is_ascii(line), "wrong ASCII answer");
    ++n;
  }
  fuzz::require(n == want.size(), "the reader gives a different number of lines");

  n = 0;
  for_each_decoded_line(dir / "lines.log", [&](std::string_view decoded, std::int64_t number) {
    fuzz::require(number == static_cast<std::int64_t>(n) + 1, "lines numbered out of order");
    fuzz::require(n < want.size() && decoded == decode_utf8(want[n]), "decoded line differs");
    fuzz::require(is_valid_utf8(decoded), "a decoded line is not UTF-8");
    ++n;
  });
  fuzz::require(n == want.size(), "decoded reading gives a different number of lines");

  std::string joined;
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (k > 0) joined += '\n';
    joined += want[k];
  }
  if (ended) joined += '\n';
  std::string normalized;
  LogTextNormalizer normalizer([&](std::string_view piece) { normalized += piece; });
  for (std::size_t at = 0; at < input.size(); at += block) normalizer.push(input.substr(at, block));
  normalizer.finish();
  fuzz::require(normalized == decode_utf8(joined), "the normaliser's text differs");
  return 0;
}
