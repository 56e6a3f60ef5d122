// The log text reader over any bytes, any block size and any line limit: its blocks joined are
// the text normaliser's text of the file, and its lines are the file's lines decoded, each cut
// to the limit before a character, and valid UTF-8.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/log_text.h"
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
  while (i < input.size()) {
    const std::size_t end = input.find_first_of("\r\n", i);
    std::string line = decode_utf8(input.substr(i, end == std::string_view::npos ? end : end - i));
    if (line.size() > max_line) {
      std::size_t cut = max_line;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      line.resize(cut);
    }
    want.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    i = end + (input[end] == '\r' && end + 1 < input.size() && input[end + 1] == '\n' ? 2 : 1);
  }

  const auto& dir = fuzz::write_input("text.log", input);
  std::string blocks;
  LogTextReader reader(
      dir / "text.log",
      [&](std::shared_ptr<const TextBlock> b) {
        fuzz::require(!b->text().empty(), "an empty block was handed out");
        blocks += b->text();
      },
      block, max_line);
  std::string_view line;
  std::size_t n = 0;
  while (reader.next(line)) {
    fuzz::require(n < want.size() && line == want[n], "a line differs from the decoded split");
    fuzz::require(is_valid_utf8(line), "a line is not UTF-8");
    ++n;
  }
  fuzz::require(n == want.size(), "the reader gives a different number of lines");

  std::string normalized;
  LogTextNormalizer normalizer([&](std::string_view piece) { normalized += piece; });
  normalizer.push(input);
  normalizer.finish();
  fuzz::require(blocks == normalized, "the blocks differ from the normaliser's text");
  return 0;
}
