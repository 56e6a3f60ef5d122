// SubstringSet: which of a fixed set of substrings occur in a text, found in one pass.
//
// The classifier asks this once per log line, so that a line holding none of the rules' key
// texts is dismissed after one pass over its bytes. Each key names a two-byte anchor inside it.
// The scan probes every pair of adjacent bytes against a 64 Kbit table of the anchors (8 KB, it
// stays in the first-level cache) and compares a whole key only where its anchor occurs. Anchors
// should be byte pairs that are rare in the scanned texts: the choice changes the speed, never
// the result.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class SubstringSet {
 public:
  struct Key {
    std::string_view text;    // two bytes or more
    std::string_view anchor;  // two bytes of text; their first occurrence in text is used
    unsigned bit;             // result bit (0 to 63) set when text occurs; keys may share a bit
  };

  // Throws std::invalid_argument for a key that breaks the rules above.
  explicit SubstringSet(std::span<const Key> keys);

  // The bits of the keys that occur in text.
  std::uint64_t scan(std::string_view text) const;

 private:
  struct Candidate {
    std::uint16_t pair;  // the anchor's two bytes, first byte low
    std::size_t offset;  // where the anchor sits inside text
    std::uint64_t mask;
    std::string text;
  };

  std::uint64_t verify(const unsigned char* s, std::size_t n, std::size_t at, std::uint16_t pair,
                       std::uint64_t found) const;

  std::array<std::uint64_t, 1024> anchors_{};
  std::vector<Candidate> candidates_;  // sorted by pair
};

}  // namespace quorvane
