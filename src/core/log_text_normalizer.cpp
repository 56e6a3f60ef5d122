/*
 * Passes each piece of bytes through line-end normalization into one buffer, emits all but an
 * unfinished UTF-8 tail, and moves that tail to the buffer's front for the next piece. reserve and
 * commit alternate, push does both, and finish flushes the tail. Text that is not valid UTF-8 is
 * decoded before it reaches the sink.
 */
#include "core/log_text_normalizer.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"

namespace quorvane {
namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

// Cutting before a byte that is not a continuation byte never splits what the decoder reads
// as one unit, since no sequence reaches past such a byte.
std::size_t unfinished_utf8_tail(const char* data, std::size_t len) {
  // Example: a piece ending E2 82 skips 82 at k=1, then finds the lead E2 at k=2, which needs 3
  // bytes, so 2 bytes are held.
  for (std::size_t k = 1; k <= std::min<std::size_t>(3, len); ++k) {
    const auto b = static_cast<unsigned char>(data[len - k]);
    if (is_continuation(b)) continue;
    if (b < 0xC0) return 0;
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return length > k ? k : 0;
  }
  return 0;
}

std::size_t normalize_line_ends(char* p, std::size_t n, bool& skip_lf) {
  if (n == 0) return 0;
  std::size_t r = 0;
  if (skip_lf && p[0] == '\n') r = 1;
  skip_lf = false;
  std::size_t w = 0;
  while (r < n) {
    const char* found = find_byte(p + r, p + n, '\r');
    const char* cr = found == p + n ? nullptr : found;
    const std::size_t end = static_cast<std::size_t>(found - p);
    // Moves the bytes before the CR down to w. Each dropped LF puts w one further behind r, so w
    // never passes r.
    if (w != r) std::memmove(p + w, p + r, end - r);
    w += end - r;
    r = end;
    if (!cr) break;
    p[w++] = '\n';
    ++r;
    if (r == n) {
      skip_lf = true;
    } else if (p[r] == '\n') {
      ++r;
    }
  }
  return w;
}

char* LogTextNormalizer::reserve(std::size_t n) {
  if (buf_.size() < held_ + n) buf_.resize(held_ + n);
  return buf_.data() + held_;
}

void LogTextNormalizer::commit(std::size_t n) {
  char* data = buf_.data();
  // Only the new bytes are normalized, because held bytes are all at least 0x80 and so are never
  // CR or LF.
  const std::size_t len = held_ + normalize_line_ends(data + held_, n, skip_lf_);
  const std::size_t keep = unfinished_utf8_tail(data, len);
  emit(std::string_view(data, len - keep));
  if (keep > 0) std::memmove(data, data + len - keep, keep);
  held_ = keep;
}

void LogTextNormalizer::push(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
  commit(bytes.size());
}

void LogTextNormalizer::finish() {
  emit(std::string_view(buf_.data(), held_));
  held_ = 0;
  skip_lf_ = false;
}

void LogTextNormalizer::emit(std::string_view bytes) {
  if (bytes.empty()) return;
  if (is_valid_utf8(bytes)) {
    // Valid text goes to the sink without a copy.
    sink_(bytes);
    return;
  }
  decoded_.clear();
  append_decoded_utf8(decoded_, bytes);
  sink_(decoded_);
}

}  // namespace quorvane
