/*
 * Draws the reboot chart as SVG. It finds the earliest and latest timed event, pads that range and
 * maps times linearly onto a fixed-width plot. It then writes day or month grid lines, one dashed
 * lane per row with its dots and optional label, and a legend. Every number and text goes through
 * the writer's text path; only literal markup is written raw.
 */
#include "report/reboot_chart.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "core/text.h"
#include "findings/char_cut.h"
#include "report/html_writer.h"
#include "report/report.h"

namespace quorvane {

namespace {

// With labels the plot spans x 170 to 880 (710 wide); without them it spans 10 to 880 (870 wide).
constexpr int kWidth = 900;
constexpr int kLabelColumn = 160;
constexpr int kRightMargin = 20;
constexpr int kTopMargin = 30;
// Each row gets a 50-unit band below the 30-unit top margin, with its line and dots at the band's
// middle: y 55 for the first row and 105 for the second.
constexpr int kLaneHeight = 50;
constexpr double kSecondsPerDay = 86400.0;

constexpr std::array<const char*, 12> kMonthAbbrev = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Labels longer than this many characters are cut to kLabelKeep characters and an ellipsis.
constexpr std::size_t kLabelMax = 20;
constexpr std::size_t kLabelKeep = 18;

struct Tick {
  Timestamp at;
  std::string label;
};

std::string two_digits(int n) {
  return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

// "Jan 2025"
std::string month_year_label(Timestamp ts) {
  // The month indexes the table from 1, so month 3 picks index 2, "Mar".
  const CivilTime c = civil_of(ts);
  return std::string(kMonthAbbrev[static_cast<std::size_t>(c.month - 1)]) + ' ' +
         std::to_string(c.year);
}

// "Mar 05"
std::string month_day_label(Timestamp ts) {
  const CivilTime c = civil_of(ts);
  return std::string(kMonthAbbrev[static_cast<std::size_t>(c.month - 1)]) + ' ' + two_digits(c.day);
}

Timestamp midnight_of(Timestamp ts) {
  return std::chrono::floor<std::chrono::days>(ts);
}

// Month starts from t_min's month up to t_max when the range spans more than 180 days; else
// midnights from t_min's day in steps of 7 days (more than 14 days) or of one day, up to t_max.
// Only those at or after t_min are kept.
std::vector<Tick> choose_ticks(Timestamp t_min, Timestamp t_max, double span_days) {
  std::vector<Tick> ticks;
  if (span_days > 180) {
    const CivilTime start = civil_of(t_min);
    // Months are walked from t_min's month, December wrapping into January of the next year, until
    // make_timestamp fails or the month start passes t_max.
    int year = start.year, month = start.month;
    for (;;) {
      CivilTime first_day;
      first_day.year = year;
      first_day.month = month;
      const std::optional<Timestamp> first = make_timestamp(first_day);
      if (!first || *first > t_max) break;
      // The first month start can lie before t_min, so it is dropped rather than drawn left of the
      // plot.
      if (*first >= t_min) ticks.push_back({*first, month_year_label(*first)});
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
    return ticks;
  }
  // A 10-day range gets a tick at every midnight; a 60-day range gets one every 7 days, counted
  // from t_min's midnight.
  const std::chrono::days step{span_days > 14 ? 7 : 1};
  for (Timestamp t = midnight_of(t_min); t <= t_max; t += step)
    if (t >= t_min) ticks.push_back({t, month_day_label(t)});
  return ticks;
}

// d * 0.05 to the microsecond, a half rounded up.
Timestamp::duration five_percent(Timestamp::duration d) {
  const std::int64_t us = d.count();
  // Rounding by remainder: 1,000,010 us gives 50,000 with remainder 10, so the result is 50,001
  // us.
  const std::int64_t q = us / 20, r = us % 20;
  return Timestamp::duration{q + (r >= 10 ? 1 : 0)};
}

// The label as shown: decoded, and cut when longer than 20 characters.
std::string lane_label(std::string_view raw) {
  std::string label = decode_utf8(raw);
  // A 25-character label becomes its first 18 characters plus an ellipsis, 19 in all; a
  // 20-character label stays whole.
  if (char_count(label) > kLabelMax) label = std::string(first_chars(label, kLabelKeep)) + "\u2026";
  return label;
}

}  // namespace

std::string _generate_reboot_svg(const std::vector<RebootChartRow>& systems) {
  return reboot_chart(systems).str();
}

Html reboot_chart(const std::vector<RebootChartRow>& systems) {
  std::optional<Timestamp> earliest, latest;
  for (const RebootChartRow& row : systems) {
    for (const RebootChartEvent& event : row.events) {
      if (!event.ts) continue;
      if (!earliest || *event.ts < *earliest) earliest = event.ts;
      if (!latest || *event.ts > *latest) latest = event.ts;
    }
  }
  // No row has a timed event, so nothing is drawn.
  if (!earliest) return {};

  Timestamp t_min = *earliest, t_max = *latest;
  // A single instant would make the span zero and divide by zero in x_of. It gets a 24-hour window
  // instead and lands at the plot's centre, x 445 with one row.
  if (t_min == t_max) {
    t_min -= std::chrono::hours{12};
    t_max += std::chrono::hours{12};
  } else {
    // Otherwise each side gets 5% of the range, so the first and last dots stand clear of the
    // plot's edges.
    const Timestamp::duration pad = five_percent(t_max - t_min);
    t_min -= pad;
    t_max += pad;
  }
  const double span = seconds_between(t_max, t_min);

  const bool labelled = systems.size() > 1;
  const int label_width = labelled ? kLabelColumn : 0;
  const int left = label_width + 10;
  const int plot_width = kWidth - left - kRightMargin;
  const int lanes = std::max<int>(1, static_cast<int>(systems.size()));
  // With three rows, the plot bottom is at 180, the date labels at 200, the legend at 222 and the
  // total height is 240.
  const int plot_bottom = kTopMargin + lanes * kLaneHeight;
  const int date_baseline = plot_bottom + 20;
  const int legend_line = plot_bottom + 42;
  const int height = legend_line + 18;

  const auto x_of = [&](Timestamp t) {
    // Maps [t_min, t_max] linearly onto [left, left + plot_width], written with one decimal.
    return fixed_decimals(left + seconds_between(t, t_min) / span * plot_width, 1);
  };
  const auto n = [](int v) { return std::to_string(v); };

  HtmlWriter w;
  w.markup("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"")
      .text(n(kWidth))
      .markup("\" height=\"")
      .text(n(height))
      .markup("\" style=\"background:#161b22;border-radius:8px;display:block;max-width:100%;\">\n");

  // Each tick draws a full-height grid line, a date label below the plot and a 5-unit mark under
  // the axis.
  for (const Tick& tick : choose_ticks(t_min, t_max, span / kSecondsPerDay)) {
    const std::string x = x_of(tick.at);
    w.markup("<line x1=\"")
        .text(x)
        .markup("\" y1=\"")
        .text(n(kTopMargin))
        .markup("\" x2=\"")
        .text(x)
        .markup("\" y2=\"")
        .text(n(plot_bottom))
        .markup("\" stroke=\"#30363d\" stroke-width=\"1\"/>\n<text x=\"")
        .text(x)
        .markup("\" y=\"")
        .text(n(date_baseline))
        .markup(
            "\" text-anchor=\"middle\" font-size=\"11\" font-family=\"monospace\" "
            "fill=\"#8b949e\">")
        .text(tick.label)
        .markup("</text>\n<line x1=\"")
        .text(x)
        .markup("\" y1=\"")
        .text(n(plot_bottom))
        .markup("\" x2=\"")
        .text(x)
        .markup("\" y2=\"")
        .text(n(plot_bottom + 5))
        .markup("\" stroke=\"#8b949e\" stroke-width=\"1\"/>\n");
  }

  for (std::size_t i = 0; i < systems.size(); ++i) {
    const RebootChartRow& row = systems[i];
    const int cy = kTopMargin + static_cast<int>(i) * kLaneHeight + kLaneHeight / 2;
    w.markup("<line x1=\"")
        .text(n(left))
        .markup("\" y1=\"")
        .text(n(cy))
        .markup("\" x2=\"")
        .text(n(left + plot_width))
        .markup("\" y2=\"")
        .text(n(cy))
        .markup("\" stroke=\"#30363d\" stroke-width=\"1\" stroke-dasharray=\"4,4\"/>\n");
    if (labelled) {
      w.markup("<text x=\"")
          .text(n(label_width - 5))
          .markup("\" y=\"")
          .text(n(cy + 4))
          .markup(
              "\" text-anchor=\"end\" font-size=\"12\" font-family=\"monospace\" "
              "fill=\"#c9d1d9\">")
          .text(lane_label(row.label))
          .markup("</text>\n");
    }
    for (const RebootChartEvent& event : row.events) {
      if (!event.ts) continue;
      // The hover title is the reason, a dash and the minute-precision time; an empty reason still
      // leaves the dash.
      w.markup("<circle cx=\"")
          .text(x_of(*event.ts))
          .markup("\" cy=\"")
          .text(n(cy))
          .markup(
              "\" r=\"7\" fill=\"#f85149\" opacity=\"0.9\" stroke=\"#0d1117\" "
              "stroke-width=\"1.5\"><title>")
          .text(event.reason)
          .markup(" \u2014 ")
          .text(format_timestamp(event.ts))
          .markup("</title></circle>\n");
    }
  }

  // The legend's dot and caption sit at the plot's left edge, below the date labels.
  w.markup("<circle cx=\"")
      .text(n(left + 6))
      .markup("\" cy=\"")
      .text(n(legend_line))
      .markup("\" r=\"5\" fill=\"#f85149\"/><text x=\"")
      .text(n(left + 16))
      .markup("\" y=\"")
      .text(n(legend_line + 4))
      .markup(
          "\" font-size=\"11\" font-family=\"monospace\" fill=\"#8b949e\">Unexpected "
          "reboot</text>\n</svg>");
  return std::move(w).fragment();
}

}  // namespace quorvane
