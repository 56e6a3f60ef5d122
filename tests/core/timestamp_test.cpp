/*
 * Checks the fixed-width log time reader, parse_timestamp, against fixed cases and against the
 * general ISO reader, parse_iso_datetime, over many drawn texts. Both readers give an optional
 * Timestamp, so the tests compare acceptance and value together. Other tests cover the ISO and
 * plain output forms and the era checks at 2020 and 2050. They also cover differences between
 * times and shifts that leave the range and must give no value.
 */
#include "core/timestamp.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvane {
namespace {

// Each text has the full shape, with three fraction digits, unless a case breaks the shape on
// purpose; leap days are accepted only in leap years, so 2000 passes and 1900 does not.
TEST(ParseTimestamp, AcceptsValidAndRejectsOutOfRangeFields) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2024-02-29T12:00:00.000", true},   {"2023-02-29T12:00:00.000", false},
      {"2026-01-15T24:00:00.000", false},  {"2026-01-15T23:59:60.000", false},
      {"2026-13-01T00:00:00.000", false},  {"0000-01-01T00:00:00.000", false},
      {"2026-00-01T00:00:00.000", false},  {"2026-04-31T00:00:00.000", false},
      {"2026-01-15T23:60:00.000", false},  {"2000-02-29T00:00:00.000", true},
      {"1900-02-29T00:00:00.000", false},  {"9999-12-31T23:59:59.999", true},
      {"0001-01-01T00:00:00.000", true},   {"2026-01-15 08:00:00.000", false},
      {"2026-01-15T08:00:00.0000", false}, {"2026-01-15T08:00:00", false},
      {"2026-1-15T08:00:00.000", false},   {"2026-01-15T08:00:0a.000", false},
  };
  // Streaming the text names the failing case.
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp(c.text).has_value(), c.valid) << c.text;
}

// The log time read against the calendar reading of the same text: the shape checked byte by
// byte, the fields by the ISO reader. The texts are drawn so that fields run out of range, bytes
// next to the digits ('/', ':') and the separators go wrong, and the date changes often, back
// and forth, as when files of different days are read in turn; half the texts keep the date,
// hour and minute of the one before, as consecutive lines of a log mostly do.
TEST(ParseTimestamp, AgreesWithTheCalendarOverDrawnTimes) {
  // A '0' in the shape stands for any ASCII digit; every other byte must match exactly.
  constexpr std::string_view kShape = "0000-00-00T00:00:00.000";
  auto reference = [&](const std::string& t) -> std::optional<Timestamp> {
    if (t.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < t.size(); ++i)
      if (kShape[i] == '0' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != kShape[i]) return std::nullopt;
    // Only a text of the exact shape reaches the ISO reader, so field ranges such as day 31 in
    // April are judged by it alone.
    return parse_iso_datetime(t);
  };
  const std::string dates[] = {"2024-02-29", "2024-02-28", "2023-02-28", "2070-01-01",
                               "0001-01-01", "9999-12-31", "1969-12-31", "2026-04-30",
                               "2026-04-03", "2026-04-31"};
  // '\0' and the bytes at and above 0x80 test that the digit check does not rely on signed char or
  // on C string ends.
  const char wrong[] = {'/', ':', '-', 'T', '.', ' ', 'a', '\0', '\x80', '\xB0'};
  // A fixed seed makes every run draw the same texts, so a failure repeats.
  std::mt19937 rng(99);
  auto digits = [&](int count, int max) {
    // The value is padded with zeros to count digits, e.g. count 2 and a draw of 7 give "07"; each
    // max used here has no more than count digits.
    std::string out = std::to_string(static_cast<int>(rng() % static_cast<unsigned>(max + 1)));
    return std::string(static_cast<std::size_t>(count) - out.size(), '0') + out;
  };
  int valid = 0;
  std::string before = "2024-02-29T12:00:00.000";
  for (int i = 0; i < 200000; ++i) {
    std::string t;
    if (rng() % 2 == 0 && before.size() > 17) {
      // The first 17 bytes, "YYYY-MM-DDTHH:MM:", are kept, including any wrong byte put in before.
      t = before.substr(0, 17) + digits(2, 61) + "." + digits(3, 999);
    } else {
      // A quarter of the dates are drawn field by field, so months up to 13 and days up to 32
      // occur.
      t = rng() % 4 == 0 ? digits(4, 9999) + "-" + digits(2, 13) + "-" + digits(2, 32)
                         : dates[rng() % std::size(dates)];
      t += "T" + digits(2, 25) + ":" + digits(2, 61) + ":" + digits(2, 61) + "." + digits(3, 999);
    }
    // One text in three gets one byte replaced at a random place.
    if (rng() % 3 == 0) t[rng() % t.size()] = wrong[rng() % std::size(wrong)];
    // One in fifty loses its last byte and must fail on length.
    if (rng() % 50 == 0) t.pop_back();
    const auto expected = reference(t);
    ASSERT_EQ(parse_timestamp(t), expected) << t;
    valid += expected.has_value();
    before = t;
  }
  // More than a quarter of the 200000 texts must be accepted, so agreement is shown on valid texts
  // too and not only on rejections.
  EXPECT_GT(valid, 50000);
}

TEST(TimestampForms, FractionOnlyWhenNotZero) {
  EXPECT_EQ(iso_form(*parse_timestamp("2026-01-15T08:00:00.678")), "2026-01-15T08:00:00.678000");
  EXPECT_EQ(iso_form(*parse_timestamp("2026-01-15T08:00:00.000")), "2026-01-15T08:00:00");
  EXPECT_EQ(plain_form(*parse_timestamp("2026-01-15T08:00:00.005")), "2026-01-15 08:00:00.005000");
  EXPECT_EQ(iso_form(*parse_timestamp("0001-01-01T00:00:00.000")), "0001-01-01T00:00:00");
  EXPECT_EQ(iso_form(*parse_timestamp("9999-12-31T23:59:59.999")), "9999-12-31T23:59:59.999000");
  EXPECT_EQ(iso_form(*parse_timestamp("1969-12-31T23:59:59.999")), "1969-12-31T23:59:59.999000");
}

TEST(TimestampEras, RealAndPresyncBoundaries) {
  EXPECT_FALSE(is_real_timestamp(parse_timestamp("2019-12-31T23:59:59.999")));
  EXPECT_TRUE(is_real_timestamp(parse_timestamp("2020-01-01T00:00:00.000")));
  EXPECT_TRUE(is_real_timestamp(parse_timestamp("2049-12-31T23:59:59.999")));
  EXPECT_FALSE(is_real_timestamp(parse_timestamp("2050-01-01T00:00:00.000")));
  EXPECT_TRUE(is_presync_timestamp(*parse_timestamp("2050-01-01T00:00:00.000")));
  EXPECT_FALSE(is_real_timestamp(std::nullopt));
}

TEST(TimestampArithmetic, DifferencesAndShiftsStayInRange) {
  const auto a = *parse_timestamp("2026-01-15T08:00:00.000");
  const auto b = *parse_timestamp("2026-01-15T08:00:01.500");
  EXPECT_DOUBLE_EQ(seconds_between(b, a), 1.5);
  EXPECT_EQ(iso_form(*shifted(a, 86400.0)), "2026-01-16T08:00:00");
  // 1e13 seconds is more than 300000 years, beyond year 9999 either way.
  EXPECT_FALSE(shifted(a, 1e13).has_value());
  EXPECT_FALSE(shifted(a, -1e13).has_value());
  EXPECT_FALSE(shifted(a, std::numeric_limits<double>::infinity()).has_value());
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(ParseIsoDatetime, DatesAndTimesOfEveryPrecision) {
  struct Case {
    const char* text;
    // The expected text is compared after iso_form, so a zero fraction is printed without digits.
    const char* iso;  // nullptr: rejected
  };
  const Case cases[] = {
      {"2026-01-15", "2026-01-15T00:00:00"},
      {"2026-01-15T08", "2026-01-15T08:00:00"},
      {"2026-01-15 08:30", "2026-01-15T08:30:00"},
      {"2026-01-15T08:30:15", "2026-01-15T08:30:15"},
      {"2026-01-15T08:30:15.5", "2026-01-15T08:30:15.500000"},
      {"2026-01-15T08:30:15.123456", "2026-01-15T08:30:15.123456"},
      {"2026-01-15T08:30:15.1234567", nullptr},
      {"2026-01-15T", nullptr},
      {"2026-01-15T8", nullptr},
      {"2026-02-30", nullptr},
      {"2026-01-15T24:00", nullptr},
      {"2026-01-15x08:00", nullptr},
      {"2026-1-15", nullptr},
      {"yesterday", nullptr},
      {"2026-01-15T08:00:00Z", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto ts = parse_iso_datetime(c.text);
    if (c.iso) {
      ASSERT_TRUE(ts.has_value()) << c.text;
      EXPECT_EQ(iso_form(*ts), c.iso) << c.text;
    } else {
      EXPECT_FALSE(ts.has_value()) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvane
