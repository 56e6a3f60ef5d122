#include "classify/substring_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <stdexcept>
#include "classify/rules.h"

namespace quorvane {
namespace {

TEST(SubstringSet, FindsKeysAnywhereIncludingBothEnds) {
  const SubstringSet::Key keys[] = {{"abcdef", "bcdef", 0},
                                    {"vwxyz", "vwxyz", 1},
                                    {"bcdefg", "bcdefg", 2},  // cut to "cdefg"
                                    {"q1---", "q1---", 3},
                                    {"q2---", "q2---", 3}};
  const SubstringSet set(keys);
  EXPECT_EQ(set.scan(""), 0u);
  EXPECT_EQ(set.scan("vwxy"), 0u);
  EXPECT_EQ(set.scan("abcdef"), 0b1u);
  EXPECT_EQ(set.scan("--vwxyz"), 0b10u);
  EXPECT_EQ(set.scan("abcdefg"), 0b101u);  // overlapping keys
  EXPECT_EQ(set.scan("bcdefg vwxyz"), 0b110u);
  EXPECT_EQ(set.scan("xbc q2---"), 0b1000u);  // shared bit
  EXPECT_EQ(set.scan("bcdef"), 0u);           // window alone, key cut off at the start
  // A window that starts its key, after any byte.
  for (int b = 0; b < 256; ++b) {
    const std::string before(1, static_cast<char>(b));
    EXPECT_EQ(set.scan(before + "vwxyz"), 0b10u) << b;
    EXPECT_EQ(set.scan("--" + before + "q1--- "), 0b1000u) << b;
  }
}

TEST(SubstringSet, RejectsBadKeys) {
  const SubstringSet::Key not_inside[] = {{"abc", "xy", 0}};
  const SubstringSet::Key short_window[] = {{"abcdef", "abc", 0}};
  const SubstringSet::Key bad_bit[] = {{"abcd", "abcd", 64}};
  EXPECT_THROW(SubstringSet{not_inside}, std::invalid_argument);
  EXPECT_THROW(SubstringSet{short_window}, std::invalid_argument);
  EXPECT_THROW(SubstringSet{bad_bit}, std::invalid_argument);
  EXPECT_THROW(SubstringSet{std::span<const SubstringSet::Key>{}}, std::invalid_argument);
}

// The scan must agree with a plain substring search on every text; a small alphabet makes
// near-misses, overlaps and repeated windows common.
void expect_plain_search_results(std::span<const SubstringSet::Key> keys) {
  const SubstringSet set(keys);
  std::mt19937 rng(7);
  const char alphabet[] = {'x', 'y', '\xF0'};
  for (int round = 0; round < 50000; ++round) {
    std::string text(rng() % 16, ' ');
    for (char& c : text) c = alphabet[rng() % 3];
    std::uint64_t expected = 0;
    for (const auto& k : keys)
      if (text.find(k.text) != std::string::npos) expected |= std::uint64_t{1} << k.bit;
    ASSERT_EQ(set.scan(text), expected) << text;
  }
}

TEST(SubstringSet, AgreesWithPlainSearchOnRandomTexts) {
  // Shortest window four bytes: every second position is probed.
  const SubstringSet::Key short_windows[] = {{"xyxyx", "xyxyx", 0},
                                             {"yxxyxy", "xxyxy", 1},
                                             {"yxxy\xF0x", "xxy\xF0x", 2},
                                             {"yyyyyy", "yyyyyy", 3},
                                             {"y\xF0\xF0xy", "y\xF0\xF0xy", 4},
                                             {"xyyx", "xyyx", 5},
                                             {"xxxx", "xxxx", 5}};
  expect_plain_search_results(short_windows);
  // Shortest window six bytes: every fourth position is probed, longer windows are cut.
  const SubstringSet::Key long_windows[] = {{"xyxyxx", "xyxyxx", 0},
                                            {"yxxyxyy", "xxyxyy", 1},
                                            {"yxxy\xF0xyy", "xy\xF0xyy", 2},
                                            {"\xF0yyyyyy", "\xF0yyyyyy", 3},
                                            {"y\xF0\xF0xyx", "y\xF0\xF0xyx", 4}};
  expect_plain_search_results(long_windows);
}

// The rules' own keys, in texts pieced together from parts of them (so that near-misses and
// keys cut at any byte are common), random bytes and blanks, found at every offset: the scan
// finds exactly the keys a plain search for each finds.
TEST(SubstringSet, RulesKeysAgreeWithPlainSearch) {
  std::vector<SubstringSet::Key> keys;
  for (const auto& rule : classifier_rules::rules())
    if (!rule.window.empty())
      keys.push_back({rule.key, rule.window, static_cast<unsigned>(keys.size())});
  const SubstringSet set(keys);
  std::mt19937 rng(11);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    const std::size_t parts = rng() % 4;
    for (std::size_t i = 0; i < parts; ++i) {
      text.append(rng() % 4, static_cast<char>(rng() % 3 == 0 ? ' ' : 'a' + rng() % 26));
      const std::string_view key = keys[rng() % keys.size()].text;
      const std::size_t from = rng() % 3 == 0 ? rng() % key.size() : 0;
      const std::size_t to = rng() % 3 == 0 ? from + rng() % (key.size() - from + 1) : key.size();
      text += key.substr(from, to - from);
    }
    text.append(rng() % 4, static_cast<char>(rng() % 256));
    std::uint64_t expected = 0;
    for (const auto& k : keys)
      if (text.find(k.text) != std::string::npos) expected |= std::uint64_t{1} << k.bit;
    ASSERT_EQ(set.scan(text), expected) << text;
  }
}

}  // namespace
}  // namespace quorvane
