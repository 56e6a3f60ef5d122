#include "classify/substring_set.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace quorvane {
namespace {

TEST(SubstringSet, FindsKeysAnywhereIncludingBothEnds) {
  const SubstringSet::Key keys[] = {
      {"abc", "bc", 0}, {"xyz", "xy", 1}, {"bcd", "bc", 2}, {"q1", "q1", 3}, {"q2", "q2", 3}};
  const SubstringSet set(keys);
  EXPECT_EQ(set.scan(""), 0u);
  EXPECT_EQ(set.scan("a"), 0u);
  EXPECT_EQ(set.scan("abc"), 0b1u);
  EXPECT_EQ(set.scan("--xyz"), 0b10u);
  EXPECT_EQ(set.scan("abcd"), 0b101u);  // two keys on one anchor
  EXPECT_EQ(set.scan("bcd xy"), 0b100u);
  EXPECT_EQ(set.scan("xbc q2"), 0b1000u);  // shared bit
  EXPECT_EQ(set.scan("bc"), 0u);           // anchor alone, key cut off at the start
}

TEST(SubstringSet, RejectsBadKeys) {
  const SubstringSet::Key no_anchor[] = {{"abc", "xy", 0}};
  const SubstringSet::Key short_anchor[] = {{"abc", "a", 0}};
  const SubstringSet::Key bad_bit[] = {{"abc", "ab", 64}};
  EXPECT_THROW(SubstringSet{no_anchor}, std::invalid_argument);
  EXPECT_THROW(SubstringSet{short_anchor}, std::invalid_argument);
  EXPECT_THROW(SubstringSet{bad_bit}, std::invalid_argument);
}

// The scan must agree with a plain substring search on every text.
TEST(SubstringSet, AgreesWithPlainSearchOnRandomTexts) {
  const SubstringSet::Key keys[] = {{"abab", "ba", 0},
                                    {"aab", "aa", 1},
                                    {"ba", "ba", 2},
                                    {"bbbb", "bb", 3},
                                    {"ab\x80", "b\x80", 4}};
  const SubstringSet set(keys);
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', '\x80'};
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 12, ' ');
    for (char& c : text) c = alphabet[rng() % 3];
    std::uint64_t expected = 0;
    for (const auto& k : keys)
      if (text.find(k.text) != std::string::npos) expected |= std::uint64_t{1} << k.bit;
    ASSERT_EQ(set.scan(text), expected) << text;
  }
}

}  // namespace
}  // namespace quorvane
