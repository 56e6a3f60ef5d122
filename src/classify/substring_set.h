// SubstringSet: which of a fixed set of substrings occur in a text, found in one pass.
//
// The classifier asks this once per log line, so that a line holding none of the rules' key
// texts is dismissed after one quick pass. Each key names a window, a part of it of four bytes
// or more; all windows are cut to the length w of the shortest (keeping their ends). Wherever
// a key occurs, the w - 3 four-byte groups of its window and the group that starts one byte
// before them (the key's byte there, or any byte where the window starts the key) start at
// w - 2 consecutive positions, so probing the four bytes at every (w - 2)-th position is sure
// to meet one of them. A window that starts its key thus brings 256 groups, one that does not
// brings one: windows should start inside their keys where they can. A probe
// hashes the four bytes into a 64 Kbit table of the windows' groups (8 KB, it stays in the
// first-level cache); probes do not depend on one another, and only where one hits is a whole
// key compared. Windows should be long and made of byte groups that are rare in the scanned
// texts: the choice changes the speed, never the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class SubstringSet {
 public:
  struct Key {
    std::string_view text;
    std::string_view window;  // four bytes or more of text; its first occurrence is used
    unsigned bit;             // result bit (0 to 63) set when text occurs; keys may share a bit
  };

  // Throws std::invalid_argument for an empty set or a key that breaks the rules above.
  explicit SubstringSet(std::span<const Key> keys);

  // The bits of the keys that occur in text.
  std::uint64_t scan(std::string_view text) const;

 private:
  struct Candidate {
    std::uint16_t hash;     // of a four-byte group of the key's window
    std::ptrdiff_t offset;  // where that group sits inside text; -1 for one byte before it
    std::uint64_t mask;
    std::string text;
  };

  std::uint64_t verify(const unsigned char* s, std::size_t n, std::size_t at, std::uint16_t hash,
                       std::uint64_t found) const;

  std::size_t stride_ = 2;    // w - 2
  std::size_t shortest_ = 4;  // no key fits into a shorter text
  std::array<std::uint64_t, 1024> groups_{};
  std::vector<Candidate> candidates_;  // sorted by hash
};

}  // namespace quorvane
