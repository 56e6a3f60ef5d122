// Timestamps: a calendar date and time of day without zone, to the microsecond.
//
// Log times carry no zone and the switcher's clock may run in another era entirely, so times
// are kept as local (zone-less) time points. Differences are real numbers of seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

using Timestamp = std::chrono::local_time<std::chrono::microseconds>;

// First year that counts as real wall-clock time.
inline constexpr int CLOCK_SYNC_YEAR = 2020;
// First year of the switcher's unsynchronised-clock era.
inline constexpr int CLOCK_PRESYNC_ERA_MIN = 2050;

struct CivilTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
};

// Builds a timestamp from validated fields; absent when any field is out of range
// (year 1..9999, real month lengths, hour 0..23, minute 0..59, second 0..59).
std::optional<Timestamp> make_timestamp(const CivilTime& civil);
CivilTime civil_of(Timestamp ts);
int year_of(Timestamp ts);

// Reads "YYYY-MM-DDTHH:MM:SS.mmm" exactly; absent when the shape or a field is invalid.
std::optional<Timestamp> parse_timestamp(std::string_view text);
// The same for the 23 bytes at text, which must all be readable, into out; false (out left
// alone) when the shape or a field is invalid. The reading path's form: an optional comes back
// through memory written in pieces and read whole, which stalls the caller on every line.
bool read_log_time(const char* text, Timestamp& out);

// Reads an ISO 8601 local date or date-time without zone: a date alone (00:00:00 of that day),
// or a date, "T" or a blank, and a time of day to the hour, minute, second or a fraction of a
// second (one to six digits). Absent for any other text.
std::optional<Timestamp> parse_iso_datetime(std::string_view text);

// True for a present timestamp whose year lies from 2020 to 2049.
bool is_real_timestamp(const std::optional<Timestamp>& ts);
// True for a timestamp of the unsynchronised-clock era (2050 and later).
bool is_presync_timestamp(Timestamp ts);

// 2026-01-15T08:00:00, with ".ffffff" only when the microseconds are not zero.
std::string iso_form(Timestamp ts);
// The ISO form with a blank in place of the T.
std::string plain_form(Timestamp ts);

// a - b in seconds.
inline double seconds_between(Timestamp a, Timestamp b) {
  return static_cast<double>((a - b).count()) / 1e6;
}

// The local wall-clock time now, to the microsecond. Front ends read it through their run's
// clock, so that tests can pin the times the outputs carry.
Timestamp local_now();

// Earliest and latest representable timestamps (years 1 and 9999).
Timestamp min_timestamp();
Timestamp max_timestamp();

// ts shifted by a number of seconds; absent when the result would leave years 1..9999 or the
// shift is not a finite number.
std::optional<Timestamp> shifted(Timestamp ts, double seconds);

}  // namespace quorvane
