#include "core/text.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane {
namespace {

TEST(DecodeUtf8, OneReplacementPerMaximalInvalidSubsequence) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r},          // overlong lead is never valid
      {"\xE0\x80\xAF", r + r + r},  // E0 needs A0..BF next
      {"\xED\xA0\x80", r + r + r},  // surrogate range
      {"\xF0\x9F\x98", r},          // truncated at the end: one
      {"\xF0\x9F\x98"
       "x",
       r + "x"},  // truncated before ASCII: one
      {"\xE2\x82"
       "\xE2\x82\xAC",
       r + "\xE2\x82\xAC"},                 // truncated then valid
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\x80", r + r},                  // lone continuation bytes
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8(c.in), c.out) << c.in;
    // The valid prefix is kept as it is, and the first replacement stands right after it.
    const std::size_t p = valid_utf8_prefix(c.in);
    EXPECT_EQ(c.out.substr(0, p), c.in.substr(0, p)) << c.in;
    if (p < c.in.size())
      EXPECT_EQ(c.out.substr(p, 3), r) << c.in;
    else
      EXPECT_EQ(c.out, c.in);
  }
}

// The ASCII run ends at the first byte from 0x80, wherever it sits in the 32- and 8-byte steps
// and the byte-wise end, and a text without one is ASCII throughout.
TEST(AsciiRun, EndsAtTheFirstHighByteInTextsOfEveryLength) {
  for (std::size_t n = 0; n <= 80; ++n) {
    std::string text(n, 'a');
    ASSERT_EQ(ascii_run(reinterpret_cast<const unsigned char*>(text.data()), n), n);
    EXPECT_TRUE(is_ascii(text));
    for (std::size_t at = 0; at < n; ++at) {
      text.assign(n, '\x7f');
      text[at] = static_cast<char>(at % 2 ? 0x80 : 0xFF);
      if (at + 3 < n) text[at + 3] = '\xC3';  // a later high byte must not matter
      ASSERT_EQ(ascii_run(reinterpret_cast<const unsigned char*>(text.data()), n), at)
          << n << " bytes, high byte at " << at;
    }
  }
}

TEST(NumberFormats, ThousandsAndDecimals) {
  EXPECT_EQ(with_thousands(0), "0");
  EXPECT_EQ(with_thousands(999), "999");
  EXPECT_EQ(with_thousands(12345), "12,345");
  EXPECT_EQ(with_thousands(1234567), "1,234,567");
  EXPECT_EQ(with_thousands(-1234), "-1,234");
  EXPECT_EQ(fixed_decimals(5.0, 1), "5.0");
  EXPECT_EQ(fixed_decimals(0.25, 1), "0.2");  // exact half: to even
  EXPECT_EQ(fixed_decimals(0.35, 1), "0.3");  // binary value lies below the half
  EXPECT_EQ(fixed_decimals(2.5, 0), "2");
  EXPECT_EQ(fixed_decimals(3.5, 0), "4");
}

TEST(Trim, AsciiWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \t\r\n\v\fx y \t"), "x y");
  EXPECT_EQ(trim("\xC2\xA0x"), "\xC2\xA0x");  // no-break space is not white space
  EXPECT_EQ(trim("   "), "");
}

TEST(HtmlEscape, FiveCharacters) {
  EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&#x27;&amp;&#x27;&lt;/a&gt;");
}

}  // namespace
}  // namespace quorvane

#include "core/ordered_map.h"

namespace quorvane {
namespace {

TEST(OrderedMap, KeepsFirstInsertionOrderAcrossTheIndexThreshold) {
  OrderedMap<int> m;
  for (int i = 0; i < 40; ++i) m[std::to_string(39 - i)] = i;
  m.set("5", 1000);  // an existing key keeps its place
  ASSERT_EQ(m.size(), 40u);
  EXPECT_EQ(m.begin()->first, "39");
  EXPECT_EQ(*m.find("5"), 1000);
  EXPECT_EQ(m.find("nope"), nullptr);
  OrderedMap<int> copy = m;  // copies carry a working index
  copy["new"] = 1;
  EXPECT_EQ(*copy.find("0"), 39);
  EXPECT_EQ(copy.size(), 41u);
  EXPECT_EQ(m.size(), 40u);
  OrderedMap<int> moved = std::move(copy);
  EXPECT_EQ(*moved.find("new"), 1);
  EXPECT_EQ((std::prev(moved.end()))->first, "new");
}

// Through many growths of the index every key is found at its place and no other key is.
TEST(OrderedMap, ManyKeys) {
  OrderedMap<int> m;
  constexpr int kKeys = 100000;
  for (int i = 0; i < kKeys; ++i) m["BCPU" + std::to_string(i)] = i;
  for (int i = 0; i < kKeys; i += 7) ++m["BCPU" + std::to_string(i)];
  ASSERT_EQ(m.size(), static_cast<std::size_t>(kKeys));
  int position = 0;
  for (const auto& [key, value] : m) {
    ASSERT_EQ(key, "BCPU" + std::to_string(position));
    ASSERT_EQ(value, position + (position % 7 == 0 ? 1 : 0));
    ++position;
  }
  for (int i = 0; i < kKeys; ++i) ASSERT_EQ(m.find("BCPU0" + std::to_string(i)), nullptr);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The search finds the first match wherever it lies against the eight-byte steps, with bytes
// of every value around it (0x80 and above included, and the byte just below and above c, which
// a faulty word test would take for it), and gives end when there is none.
TEST(FindByte, FirstMatchAtEveryOffsetOrEnd) {
  for (const char c : {'\n', '\r', '\0', '\x7f', '\x80', '\xff'}) {
    for (std::size_t len = 0; len <= 40; ++len) {
      for (std::size_t at = 0; at <= len; ++at) {
        std::string text(len, '\0');
        for (std::size_t i = 0; i < len; ++i)
          text[i] = static_cast<char>((i * 37 + 11) % 256 == static_cast<unsigned char>(c)
                                          ? static_cast<unsigned char>(c) + 1
                                          : (i * 37 + 11) % 256);
        if (at < len) {
          text[at] = c;
          if (at + 3 < len) text[at + 3] = c;  // a later match must not be found instead
          if (at > 0) text[at - 1] = static_cast<char>(c - 1);
        }
        const char* begin = text.data();
        const char* end = begin + len;
        EXPECT_EQ(find_byte(begin, end, c) - begin, static_cast<std::ptrdiff_t>(at))
            << "c " << int(static_cast<unsigned char>(c)) << ", length " << len << ", at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// Names print as they are unless they hold what a terminal or the log view would act on:
// control characters (C0, DEL, C1) and bytes that are not UTF-8 become visible escapes.
TEST(Printable, ControlCharactersAndInvalidBytesEscapedOtherTextKept) {
  const std::pair<std::string, std::string> cases[] = {
      {"dgx-studio-a/analysis.html", "dgx-studio-a/analysis.html"},
      {"C:\\Logs\\dgx a&b", "C:\\Logs\\dgx a&b"},
      {"Flotte-Z\xC3\xBCrich/\xE6\x97\xA5\xE8\xAA\x8C.log",
       "Flotte-Z\xC3\xBCrich/\xE6\x97\xA5\xE8\xAA\x8C.log"},
      {"x\nFAKE: Report written: etc-passwd\x1B[31m",
       "x\\nFAKE: Report written: etc-passwd\\x1b[31m"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7F", "del\\x7f"},
      {"c1 \xC2\x85 next line, \xC2\x9B csi, \xC2\xA0 kept",
       "c1 \\u0085 next line, \\u009b csi, \xC2\xA0 kept"},
      {"bad \xFF byte, cut \xE6\x97", "bad \\xff byte, cut \\xe6\\x97"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(printable(text), want) << text;
}

// Failures are told in words: allocation failures, which the library names by type or by an
// internal function, become "not enough memory"; other messages pass, made printable.
TEST(DescribeFailure, NamesNoType) {
  struct Case {
    std::exception_ptr failure;
    std::string want;
  };
  std::vector<Case> cases = {
      {std::make_exception_ptr(std::bad_alloc()), "not enough memory"},
      {std::make_exception_ptr(std::bad_array_new_length()), "not enough memory"},
      {std::make_exception_ptr(std::length_error("vector::_M_default_append")),
       "not enough memory (a size beyond what can be held)"},
      {std::make_exception_ptr(
           std::system_error(std::make_error_code(std::errc::no_space_on_device), "write x\ny")),
       "write x\\ny: " + std::make_error_code(std::errc::no_space_on_device).message()},
      {std::make_exception_ptr(std::runtime_error("")), "an unknown failure"},
  };
  try {
    std::vector<int> v;
    v.reserve(v.max_size() + 1);
  } catch (...) {
    cases.push_back(
        {std::current_exception(), "not enough memory (a size beyond what can be held)"});
  }
  for (const Case& c : cases) {
    try {
      std::rethrow_exception(c.failure);
    } catch (const std::exception& e) {
      const std::string told = describe_failure(e);
      EXPECT_EQ(told, c.want);
      EXPECT_EQ(told.find("std::"), std::string::npos) << told;
    }
  }
}

}  // namespace
}  // namespace quorvane
