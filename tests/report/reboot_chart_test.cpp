/*
 * Tests the SVG reboot chart by passing rows of reboot events to _generate_reboot_svg and checking
 * either the whole drawing or chosen pieces of it. The helpers build timestamps from date fields,
 * build rows whose events all carry the text "Unexpected reboot", split the SVG into lines and
 * pull out the tick-label texts. The cases cover input with nothing to draw, a single reboot, tick
 * spacing by span, x scaling, several labelled lanes, and escaping of hostile texts.
 */
#include "report/reboot_chart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace quorvane {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// The optional from make_timestamp is dereferenced without a check, so callers must pass fields
// that form a date it accepts.
Timestamp at(int year, int month, int day, int hour = 0, int minute = 0) {
  CivilTime c;
  c.year = year;
  c.month = month;
  c.day = day;
  c.hour = hour;
  c.minute = minute;
  return *make_timestamp(c);
}

// Every event gets the same text. In the full expected drawing that text is also what the legend
// shows.
RebootChartRow row(std::string label, std::vector<Timestamp> times) {
  RebootChartRow r{std::move(label), {}};
  for (Timestamp t : times) r.events.push_back({t, "Unexpected reboot"});
  return r;
}

// std::getline drops the newlines, so each element is one SVG element exactly as the chart writes
// it, one per line.
std::vector<std::string> lines_of(const std::string& svg) {
  std::vector<std::string> lines;
  std::istringstream in(svg);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The texts of the tick labels, in order.
std::vector<std::string> tick_labels(const std::string& svg) {
  std::vector<std::string> labels;
  // Only tick labels use this exact attribute run. The legend text has no text-anchor, and row
  // labels are anchored at the end with font size 12, so neither is picked up.
  for (const std::string& line : lines_of(svg)) {
    const std::string open =
        "text-anchor=\"middle\" font-size=\"11\" font-family=\"monospace\" "
        "fill=\"#8b949e\">";
    const auto pos = line.find(open);
    if (pos == std::string::npos) continue;
    const auto start = pos + open.size();
    // The label is the text from just after the opening tag up to the first "</text>" on the same
    // line.
    labels.push_back(line.substr(start, line.find("</text>") - start));
  }
  return labels;
}

TEST(RebootChart, NothingToDrawGivesEmptyText) {
  // There is nothing to draw when there are no rows, when rows have no events, or when every event
  // lacks a time. In each case the result is the empty string, not an empty svg element.
  EXPECT_EQ(_generate_reboot_svg({}), "");
  EXPECT_EQ(_generate_reboot_svg({row("a", {}), row("b", {})}), "");
  RebootChartRow undated{"c", {{std::nullopt, "Unexpected reboot"}}};
  EXPECT_EQ(_generate_reboot_svg({undated}), "");
}

// One reboot at noon: the range is the surrounding day, with a tick at both of its ends and
// the dot in the middle of the unlabelled plot.
TEST(RebootChart, SingleRebootWholeDrawing) {
  // With one row there is no label column, so the plot runs from x 10 to 880. Noon on 03-05 within
  // 03-05 00:00 .. 03-06 00:00 maps to (10 + 880) / 2 = 445.0. The single lane sits at y 55, and
  // the legend sits 42 below the plot bottom at 80.
  const std::string expected =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"140\" "
      "style=\"background:#161b22;border-radius:8px;display:block;max-width:100%;\">\n"
      "<line x1=\"10.0\" y1=\"30\" x2=\"10.0\" y2=\"80\" stroke=\"#30363d\" stroke-width=\"1\"/>\n"
      "<text x=\"10.0\" y=\"100\" text-anchor=\"middle\" font-size=\"11\" "
      "font-family=\"monospace\" fill=\"#8b949e\">Mar 05</text>\n"
      "<line x1=\"10.0\" y1=\"80\" x2=\"10.0\" y2=\"85\" stroke=\"#8b949e\" stroke-width=\"1\"/>\n"
      "<line x1=\"880.0\" y1=\"30\" x2=\"880.0\" y2=\"80\" stroke=\"#30363d\" "
      "stroke-width=\"1\"/>\n"
      "<text x=\"880.0\" y=\"100\" text-anchor=\"middle\" font-size=\"11\" "
      "font-family=\"monospace\" fill=\"#8b949e\">Mar 06</text>\n"
      "<line x1=\"880.0\" y1=\"80\" x2=\"880.0\" y2=\"85\" stroke=\"#8b949e\" "
      "stroke-width=\"1\"/>\n"
      "<line x1=\"10\" y1=\"55\" x2=\"880\" y2=\"55\" stroke=\"#30363d\" stroke-width=\"1\" "
      "stroke-dasharray=\"4,4\"/>\n"
      "<circle cx=\"445.0\" cy=\"55\" r=\"7\" fill=\"#f85149\" opacity=\"0.9\" "
      "stroke=\"#0d1117\" stroke-width=\"1.5\"><title>Unexpected reboot \u2014 2025-03-05 "
      "12:00</title></circle>\n"
      "<circle cx=\"16\" cy=\"122\" r=\"5\" fill=\"#f85149\"/><text x=\"26\" y=\"126\" "
      "font-size=\"11\" font-family=\"monospace\" fill=\"#8b949e\">Unexpected reboot</text>\n"
      "</svg>";
  // With a single row the label is not drawn, so its text never appears in the output.
  EXPECT_EQ(_generate_reboot_svg({row("ignored with one row", {at(2025, 3, 5, 12)})}), expected);
}

TEST(RebootChart, TickSpacingFollowsTheSpan) {
  struct Case {
    const char* name;
    std::vector<Timestamp> times;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      // 200 days, widened by 10 on each side: 2024-12-31 .. 2025-08-08; month starts.
      {"200 days",
       {at(2025, 1, 10), at(2025, 7, 29)},
       {"Jan 2025", "Feb 2025", "Mar 2025", "Apr 2025", "May 2025", "Jun 2025", "Jul 2025",
        "Aug 2025"}},
      // 30 days, widened to 02-27 18:00 .. 04-01 18:00: weeks from midnight of 02-27.
      {"30 days",
       {at(2025, 3, 1, 6), at(2025, 3, 31, 6)},
       {"Mar 06", "Mar 13", "Mar 20", "Mar 27"}},
      // 3 days, widened to 02-28 20:24 .. 03-04 03:36: every midnight inside.
      {"3 days", {at(2025, 3, 1), at(2025, 3, 4)}, {"Mar 01", "Mar 02", "Mar 03", "Mar 04"}},
      // Twelve days widen to 13.2 (daily); thirteen to 14.3 (weekly).
      {"12 days",
       {at(2025, 3, 1, 12), at(2025, 3, 13, 12)},
       {"Mar 01", "Mar 02", "Mar 03", "Mar 04", "Mar 05", "Mar 06", "Mar 07", "Mar 08", "Mar 09",
        "Mar 10", "Mar 11", "Mar 12", "Mar 13", "Mar 14"}},
      {"13 days", {at(2025, 3, 1, 12), at(2025, 3, 14, 12)}, {"Mar 07", "Mar 14"}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE puts the case name in any failure from the check below it.
    SCOPED_TRACE(c.name);
    EXPECT_THAT(tick_labels(_generate_reboot_svg({row("", c.times)})), ElementsAreArray(c.labels));
  }
}

TEST(RebootChart, PositionsAreScaledIntoThePlot) {
  // 3 days widened by 3.6 hours on each side; the dots sit 3.6 h in from either end.
  const std::string svg = _generate_reboot_svg({row("", {at(2025, 3, 4), at(2025, 3, 1)})});
  EXPECT_THAT(svg, HasSubstr("<circle cx=\"840.5\" cy=\"55\""));
  EXPECT_THAT(svg, HasSubstr("<circle cx=\"49.5\" cy=\"55\""));
  EXPECT_THAT(svg, HasSubstr("<text x=\"49.5\" y=\"100\""));  // Mar 01 tick under the dot
}

TEST(RebootChart, SeveralRowsGetLabelColumnAndLanes) {
  const std::string svg = _generate_reboot_svg({
      row("core-switch-01", {at(2025, 3, 5, 12)}),
      row("abcdefghijklmnopqrstu", {}),  // 21 characters: cut
      row("abcdefghijklmnopqrst", {}),   // 20 characters: whole
      row("\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc"
          "\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc",
          {}),  // 21 two-byte characters
  });
  // The label column moves the plot start from 10 to 170. A noon reboot in its day therefore lands
  // at (170 + 880) / 2 = 525.0, and the legend dot moves from 16 to 176.
  const std::vector<std::string> lines = lines_of(svg);
  // 30 + 4 lanes of 50, + 42 + 18.
  EXPECT_THAT(lines.front(), HasSubstr("width=\"900\" height=\"290\""));
  EXPECT_THAT(svg, HasSubstr("<line x1=\"170.0\" y1=\"30\" x2=\"170.0\" y2=\"230\""));
  EXPECT_THAT(svg, HasSubstr("<circle cx=\"525.0\" cy=\"55\""));
  EXPECT_THAT(svg, HasSubstr("<circle cx=\"176\" cy=\"272\" r=\"5\" fill=\"#f85149\"/>"
                             "<text x=\"186\" y=\"276\""));
  const std::string label_attrs =
      "\" text-anchor=\"end\" font-size=\"12\" font-family=\"monospace\" fill=\"#c9d1d9\">";
  // The lanes are 50 apart from y 55. A label longer than 20 characters is cut to 18 characters
  // plus an ellipsis. Characters are counted, not bytes, so the 21 two-byte letters also keep 18.
  const std::string lanes[][2] = {
      {"55", "core-switch-01"},
      {"105", "abcdefghijklmnopqr\u2026"},
      {"155", "abcdefghijklmnopqrst"},
      {"205",
       "\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc\u00dc"
       "\u00dc\u00dc\u00dc\u2026"},
  };
  for (const auto& [cy, label] : lanes) {
    SCOPED_TRACE(label);
    const std::string lane = "<line x1=\"170\" y1=\"" + cy + "\" x2=\"880\" y2=\"" + cy +
                             "\" stroke=\"#30363d\" stroke-width=\"1\" stroke-dasharray=\"4,4\"/>";
    // Each label is drawn right-aligned at x 155, 15 left of the plot, and 4 below its lane's y so
    // the text centres on the dashed line.
    const std::string text = "<text x=\"155\" y=\"" + std::to_string(std::stoi(cy) + 4) +
                             label_attrs + label + "</text>";
    const auto lane_at = std::find(lines.begin(), lines.end(), lane);
    // The lane line must be found before its successor is read, since dereferencing end() would be
    // invalid.
    ASSERT_NE(lane_at, lines.end());
    ASSERT_NE(lane_at + 1, lines.end());
    EXPECT_EQ(*(lane_at + 1), text);  // the label directly follows its lane line
  }
}

TEST(RebootChart, UndatedEventsAreSkippedAndTextsEscaped) {
  // The 25-character label is cut to "<script>alert(1)</" plus an ellipsis before escaping. That
  // is why the check below expects an escaped "&lt;/" just before the ellipsis.
  RebootChartRow hostile{"<script>alert(1)</script>", {}};
  hostile.events.push_back({std::nullopt, "never drawn"});
  // Event texts go into the circle's title, escaped, followed by an em dash and the time.
  hostile.events.push_back({at(2025, 3, 5, 12), "\"><img src=x onerror=alert(1)> & 'x'"});
  const std::string svg = _generate_reboot_svg({hostile, row("b&b", {})});
  // The event without a time is dropped entirely, title included, even though the row has a dated
  // event too.
  EXPECT_THAT(svg, Not(HasSubstr("never drawn")));
  EXPECT_THAT(svg, Not(HasSubstr("<script>")));
  EXPECT_THAT(svg, Not(HasSubstr("<img")));
  EXPECT_THAT(svg, HasSubstr(">&lt;script&gt;alert(1)&lt;/\u2026</text>"));
  EXPECT_THAT(svg, HasSubstr("<title>&quot;&gt;&lt;img src=x onerror=alert(1)&gt; &amp; "
                             "&#x27;x&#x27; \u2014 2025-03-05 12:00</title>"));
  EXPECT_THAT(svg, HasSubstr(">b&amp;b</text>"));
}

}  // namespace
}  // namespace quorvane
