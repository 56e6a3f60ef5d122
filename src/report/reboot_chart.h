// The reboot chart: unexpected reboots as dots on a horizontal time axis, one lane per
// switcher, as an inline SVG drawing pasted into a page. The system report draws one unlabelled
// lane for its own switcher; the fleet summary draws one labelled lane per switcher.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/timestamp.h"
#include "report/html_writer.h"

namespace quorvane {

struct RebootChartEvent {
  // Events without a time are not drawn.
  std::optional<Timestamp> ts;
  // The hover text's first part; empty when unknown.
  std::string reason;
};

struct RebootChartRow {
  // Shown left of the lane, only when the chart has more than one row.
  std::string label;
  std::vector<RebootChartEvent> events;
};

// The SVG markup (one element per line, joined by line feeds), lanes in row order from top to
// bottom; the empty text when no row has an event with a time. Labels and hover texts are
// HTML-escaped.
std::string _generate_reboot_svg(const std::vector<RebootChartRow>& systems);

// The same drawing as a fragment to insert into a page (empty when there is nothing to draw).
Html reboot_chart(const std::vector<RebootChartRow>& systems);

}  // namespace quorvane
