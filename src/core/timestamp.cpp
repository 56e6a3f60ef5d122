/*
 * Converts between Timestamp (microseconds of zone-less local time since 1970-01-01) and calendar
 * fields, and reads and writes the text forms. make_timestamp checks the CivilTime fields and
 * counts days with days_from_civil, while civil_of runs the inverse and feeds render. The fixed
 * 23-byte log time is checked with three overlapping 8-byte word tests before any digit is read.
 * read_log_time then keeps a per-thread cache of the last date and minute, so that consecutive
 * lines skip the calendar arithmetic. parse_iso_datetime is a separate character-by-character
 * parser that ends in make_timestamp.
 */
#include "core/timestamp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/platform.h"
#include "core/text.h"

namespace quorvane {
namespace {

using std::chrono::microseconds;

constexpr bool is_leap(int y) {
  // 2000 is a leap year (divisible by 400), but 1900 is not.
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int month_length(int y, int m) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; every caller checks the month first.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts from March so that the leap day falls at the end of the year; January and February
  // belong to the previous year.
  y -= m <= 2;
  // Floor division by 400, so that years before 0 fall into the earlier era; yoe is then 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The day of a year that starts on 1 March: 1 March gives (0 + 2) / 5 + 0 = 0, and 29 February
  // gives (1683 + 2) / 5 + 28 = 365.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080
  // - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// No check is made here; callers have already confirmed that the byte is a digit.
inline int digit(char c) {
  return c - '0';
}

// One word of the time's shape: where its digits sit (0xFF bytes) and its other bytes.
struct ShapeWord {
  std::uint64_t digit_mask;
  std::uint64_t literal;
};

constexpr ShapeWord shape_word(std::size_t offset) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00.000";
  char mask[8]{}, literal[8]{};
  for (std::size_t j = 0; j < 8; ++j) {
    const char c = kShape[offset + j];
    // Digit positions get 0xFF in the mask and 0 in the literal, so masking a word with ~mask
    // leaves only the bytes that must match the literal.
    mask[j] = c == '0' ? '\xFF' : '\0';
    literal[j] = c == '0' ? '\0' : c;
  }
  return {packed_word<std::uint64_t>({mask, 8}), packed_word<std::uint64_t>({literal, 8})};
}

// "DDDD-DD-DDTDD:DD:DD.DDD" (23 bytes) as three overlapping words.
constexpr ShapeWord kShapeWords[3] = {shape_word(0), shape_word(8), shape_word(15)};

// Whether a word holds digits where the shape has them and exactly its other bytes elsewhere.
inline bool word_has_shape(std::uint64_t w, const ShapeWord& shape) {
  // Every non-digit byte must equal the shape's byte exactly, for example '-', 'T', ':' and '.'.
  if ((w & ~shape.digit_mask) != shape.literal) return false;
  // Digit bytes, shifted to 0x30..0x39: the high nibble must be 3, and adding 6 must not carry
  // out of the low nibble.
  const std::uint64_t d = (w & shape.digit_mask) | (0x3030303030303030ULL & ~shape.digit_mask);
  // '9' (0x39) plus 6 gives 0x3F, which is still in the 0x3n range, but ':' (0x3A) plus 6 gives
  // 0x40 and fails.
  return (d & 0xF0F0F0F0F0F0F0F0ULL) == 0x3030303030303030ULL &&
         ((d + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) == 0x3030303030303030ULL;
}

// memcpy reads eight bytes from any alignment without breaking the aliasing rules.
inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline std::uint16_t load2(const char* p) {
  std::uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

bool has_time_shape(const char* p) {
  // Word offsets 0, 8 and 15 cover bytes 0 to 22, with the last two words sharing byte 15; all 23
  // bytes at p must be readable.
  return word_has_shape(load8(p), kShapeWords[0]) && word_has_shape(load8(p + 8), kShapeWords[1]) &&
         word_has_shape(load8(p + 15), kShapeWords[2]);
}

void append_two(std::string& out, int v) {
  // v must be 0..99.
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

std::string render(Timestamp ts, char separator) {
  const CivilTime c = civil_of(ts);
  std::string out;
  // 26 bytes is the longest form: 19 characters, a point and six digits.
  out.reserve(26);
  // The year is written as four digits with leading zeros, so year 1 becomes "0001".
  out.push_back(static_cast<char>('0' + c.year / 1000));
  out.push_back(static_cast<char>('0' + c.year / 100 % 10));
  append_two(out, c.year % 100);
  out.push_back('-');
  append_two(out, c.month);
  out.push_back('-');
  append_two(out, c.day);
  out.push_back(separator);
  append_two(out, c.hour);
  out.push_back(':');
  append_two(out, c.minute);
  out.push_back(':');
  append_two(out, c.second);
  if (c.microsecond != 0) {
    out.push_back('.');
    // Six digits, most significant first, so 1500 microseconds becomes ".001500".
    int div = 100000;
    for (int i = 0; i < 6; ++i, div /= 10)
      out.push_back(static_cast<char>('0' + c.microsecond / div % 10));
  }
  return out;
}

}  // namespace

std::optional<Timestamp> make_timestamp(const CivilTime& c) {
  // The fields are checked before any arithmetic, so days_from_civil only ever sees real dates.
  if (c.year < 1 || c.year > 9999 || c.month < 1 || c.month > 12) return std::nullopt;
  if (c.day < 1 || c.day > month_length(c.year, c.month)) return std::nullopt;
  if (c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59 ||
      c.microsecond < 0 || c.microsecond > 999999)
    return std::nullopt;
  const std::int64_t days =
      days_from_civil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
  const std::int64_t secs = ((days * 24 + c.hour) * 60 + c.minute) * 60 + c.second;
  // Year 9999 is about 2.5e17 microseconds, well inside the int64 range.
  return Timestamp(microseconds(secs * 1000000 + c.microsecond));
}

CivilTime civil_of(Timestamp ts) {
  const std::int64_t us = ts.time_since_epoch().count();
  // Floor division, so that -1 microsecond gives days = -1 and rest = 86399999999, which is
  // 1969-12-31 23:59:59.999999.
  std::int64_t days = us >= 0 ? us / 86400000000LL : -((-us + 86399999999LL) / 86400000000LL);
  std::int64_t rest = us - days * 86400000000LL;
  CivilTime c;
  c.microsecond = static_cast<int>(rest % 1000000);
  rest /= 1000000;
  c.second = static_cast<int>(rest % 60);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.hour = static_cast<int>(rest / 3600);
  // Inverse of days_from_civil.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // Subtracts the era's leap days to find the year of the era, 0..399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months counted from March: mp 0..9 are March to December, and 10 and 11 are January and
  // February.
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the calendar year after the March-based year, hence the added
  // 1.
  c.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (c.month <= 2));
  return c;
}

int year_of(Timestamp ts) {
  return civil_of(ts).year;
}

bool read_log_time(const char* t, Timestamp& out) {
  // YYYY-MM-DDTHH:MM:SS.mmm
  if (!has_time_shape(t)) return false;
  const int second = digit(t[17]) * 10 + digit(t[18]);
  // The shape test does not limit digit values, and seconds are not part of the cache key, so this
  // check runs on every call.
  if (second > 59) return false;
  // Any three digits are valid milliseconds (0..999), so no check is needed.
  const int millis = digit(t[20]) * 100 + digit(t[21]) * 10 + digit(t[22]);

  // Consecutive log lines nearly always share their date and mostly their minute, so the
  // seconds at the start of the last minute read are kept, and the day number of its date: the
  // calendar work is done once per day of log, the hour and minute once per minute of it.
  // One thread_local object, so one lookup of the thread's storage (a call where it is
  // emulated, as with MinGW).
  struct TimeCache {
    std::uint64_t head;  // the date's first eight bytes
    std::uint16_t tail;  // and its last two
    std::uint64_t rest;  // those two, 'T', the hour, ':' and the minute
    bool valid;
    std::int64_t days;
    std::int64_t minute_secs;  // seconds at the minute's start
  };
  // Zero-initialised, so valid starts false and the first call always misses the cache.
  thread_local TimeCache cache{};
  const std::uint64_t head = load8(t);
  const std::uint64_t rest = load8(t + 8);
  // A hit needs the whole date, hour and minute to match byte for byte; those bytes already passed
  // the checks below, so they are not checked again.
  if (!cache.valid || cache.head != head || cache.rest != rest) {
    const int hour = digit(t[11]) * 10 + digit(t[12]);
    const int minute = digit(t[14]) * 10 + digit(t[15]);
    if (hour > 23 || minute > 59) return false;
    std::int64_t days;
    const std::uint16_t tail = load2(t + 8);
    // The same head and tail means the same date, so only the hour or minute changed and the day
    // count is reused.
    if (cache.valid && cache.head == head && cache.tail == tail) {
      days = cache.days;
    } else {
      const int year = digit(t[0]) * 1000 + digit(t[1]) * 100 + digit(t[2]) * 10 + digit(t[3]);
      const int month = digit(t[5]) * 10 + digit(t[6]);
      const int day = digit(t[8]) * 10 + digit(t[9]);
      // Returning here leaves the cache untouched, so the previous entry stays valid.
      if (year < 1 || month < 1 || month > 12 || day < 1 || day > month_length(year, month))
        return false;
      days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    }
    // For 1970-01-02 10:05, days = 1 and minute_secs = ((24 + 10) * 60 + 5) * 60 = 122700.
    cache = {head, tail, rest, true, days, ((days * 24 + hour) * 60 + minute) * 60};
  }
  const std::int64_t secs = cache.minute_secs + second;
  out = Timestamp(microseconds((secs * 1000 + millis) * 1000));
  return true;
}

std::optional<Timestamp> parse_timestamp(std::string_view t) {
  Timestamp ts;
  // The size is checked first, so read_log_time reads exactly the 23 bytes of t.
  if (t.size() != 23 || !read_log_time(t.data(), ts)) return std::nullopt;
  return ts;
}

std::optional<Timestamp> parse_iso_datetime(std::string_view t) {
  std::size_t pos = 0;
  // Needs exactly the given count of digits; on failure it returns false, and a shortfall leaves
  // pos unmoved.
  auto number = [&](std::size_t digits, int& out) {
    if (pos + digits > t.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      if (!is_digit(t[pos + i])) return false;
      out = out * 10 + digit(t[pos + i]);
    }
    pos += digits;
    return true;
  };
  auto literal = [&](char c) {
    if (pos >= t.size() || t[pos] != c) return false;
    ++pos;
    return true;
  };
  CivilTime c;
  if (!number(4, c.year) || !literal('-') || !number(2, c.month) || !literal('-') ||
      !number(2, c.day))
    return std::nullopt;
  // A date alone is accepted and keeps the CivilTime defaults for the time, so it means midnight.
  if (pos < t.size()) {
    if (t[pos] != 'T' && t[pos] != ' ') return std::nullopt;
    ++pos;
    if (!number(2, c.hour)) return std::nullopt;
    if (literal(':')) {
      if (!number(2, c.minute)) return std::nullopt;
      if (literal(':')) {
        if (!number(2, c.second)) return std::nullopt;
        if (literal('.')) {
          std::size_t digits = 0;
          int micro = 0;
          // At most six fraction digits are consumed, so a seventh digit remains and fails the end
          // check below.
          while (pos < t.size() && is_digit(t[pos]) && digits < 6) {
            micro = micro * 10 + digit(t[pos]);
            ++pos;
            ++digits;
          }
          if (digits == 0) return std::nullopt;
          // Pads the fraction to microseconds, so ".5" becomes 500000.
          for (std::size_t i = digits; i < 6; ++i) micro *= 10;
          c.microsecond = micro;
        }
      }
    }
    if (pos != t.size()) return std::nullopt;
  }
  // Calendar ranges are enforced here, so "2023-02-29" gives no value.
  return make_timestamp(c);
}

bool is_real_timestamp(const std::optional<Timestamp>& ts) {
  if (!ts) return false;
  const int y = year_of(*ts);
  // The upper bound is exclusive: 2049 counts as real, and 2050 belongs to the unsynchronised era.
  return y >= CLOCK_SYNC_YEAR && y < CLOCK_PRESYNC_ERA_MIN;
}

bool is_presync_timestamp(Timestamp ts) {
  return year_of(ts) >= CLOCK_PRESYNC_ERA_MIN;
}

std::string iso_form(Timestamp ts) {
  return render(ts, 'T');
}
std::string plain_form(Timestamp ts) {
  return render(ts, ' ');
}

Timestamp local_now() {
  const auto now = std::chrono::system_clock::now();
  const auto us = std::chrono::duration_cast<microseconds>(now.time_since_epoch());
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const std::tm local = platform::local_time(secs);
  // A leap second (60) has no place in a Timestamp.
  const CivilTime c{local.tm_year + 1900,
                    local.tm_mon + 1,
                    local.tm_mday,
                    local.tm_hour,
                    local.tm_min,
                    std::min(local.tm_sec, 59),
                    static_cast<int>(us.count() % 1000000)};
  // If the fields fail the checks, the result is Timestamp{}, which is 1970-01-01 00:00:00.
  return make_timestamp(c).value_or(Timestamp{});
}

Timestamp min_timestamp() {
  // These fields always pass make_timestamp's checks, so the optional is present.
  return *make_timestamp({1, 1, 1, 0, 0, 0, 0});
}
Timestamp max_timestamp() {
  return *make_timestamp({9999, 12, 31, 23, 59, 59, 999999});
}

std::optional<Timestamp> shifted(Timestamp ts, double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  // Rounds to the nearest whole microsecond, with halves going away from zero.
  const double us = std::round(seconds * 1e6);
  const double base = static_cast<double>(ts.time_since_epoch().count());
  const double lo = static_cast<double>(min_timestamp().time_since_epoch().count());
  const double hi = static_cast<double>(max_timestamp().time_since_epoch().count());
  // Comparing in double means that a shift far beyond the int64 range gives no value, instead of
  // overflowing the cast below.
  if (base + us < lo || base + us > hi) return std::nullopt;
  return ts + microseconds(static_cast<std::int64_t>(us));
}

}  // namespace quorvane
