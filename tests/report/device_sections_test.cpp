/*
 * Tests for the report's device sections (port labels, power supplies, center board statistics,
 * connected devices, channel status and the switch matrix), each rendered into an HtmlWriter
 * through written and either compared as exact markup or taken apart by body_cells and grid_of.
 * Every writer is first called on empty or absent data and must write nothing; the tests then fill
 * a ShellConfig, MasterData or PortLabels and check row order, escaping, placeholders for missing
 * values and the source link's line number.
 */
#include "report/device_sections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs one section writer on a fresh HtmlWriter and returns its text; str is taken from the writer
// as an rvalue, so the writer is finished with after this.
template <typename F>
std::string written(F&& write) {
  HtmlWriter w;
  write(w);
  return std::move(w).str();
}

// The source-link markup up to the line-number argument: each test appends "N)\">..." with the
// section line it set, so the expected text shows which line reached the link.
const std::string kShellLink =
    "<a class=\"source-link\" onclick=\"openLogViewer('DGX_SHELL_output.log', ";

// An input port takes its video label when there is a non-empty one, else its audio label; outputs
// do the same with video_out then audio_out. Port 3 has an empty video label, so "Mic 3" wins;
// port 4 and output 3 have no label and give nullopt.
TEST(PortLabel, VideoLabelFirstThenAudio) {
  PortLabels labels;
  labels.video_in = {{1, "Cam 1"}, {3, ""}};
  labels.audio_in = {{1, "Mic 1"}, {2, "Mic 2"}, {3, "Mic 3"}};
  labels.video_out = {{1, "Monitor"}};
  labels.audio_out = {{2, "Speaker"}};
  struct Case {
    std::int64_t port;
    bool input;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {1, true, "Cam 1"},       {2, true, "Mic 2"},    {3, true, "Mic 3"},  // empty video label
      {4, true, std::nullopt},  {1, false, "Monitor"}, {2, false, "Speaker"},
      {3, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_port_label(labels, c.port, c.input), c.want) << c.port << ' ' << c.input;
  }
  EXPECT_EQ(_in_label(labels, 2), "Mic 2");
  EXPECT_EQ(_out_label(labels, 1), "Monitor");
}

// Both an absent power_system and one with no supplies write nothing; a row is marked problem-row
// for the Fault and EMPTY supplies here, and each missing value shows as "?".
TEST(PowerSupplies, RowsProblemsAndMissingValues) {
  ShellConfig shell;
  EXPECT_EQ(written([&](HtmlWriter& w) { write_power_supplies(w, shell); }), "");
  shell.power_system.emplace();
  EXPECT_EQ(written([&](HtmlWriter& w) { write_power_supplies(w, shell); }), "");

  shell.section_lines.power = 57;
  PowerSupply good{1, "Good", "310w", "12.1V", "PS-1200", "S1"};
  PowerSupply fault{2, "Fault", std::nullopt, std::nullopt, std::nullopt, "<S&2>"};
  PowerSupply empty{3, "EMPTY", "0w", "0.0V", "PS-1200", std::nullopt};
  shell.power_system->psus = {good, fault, empty};
  EXPECT_EQ(written([&](HtmlWriter& w) { write_power_supplies(w, shell); }),
            "<h2>Power Supplies " + kShellLink +
                "57)\">(DGX_SHELL_output.log)</a></h2>\n"
                "<div class=\"card\">\n<table>\n<thead><tr><th>Slot</th><th>Status</th>"
                "<th>Output</th><th>Voltage</th><th>Model</th><th>Serial</th></tr></thead>\n"
                "<tbody>\n"
                "<tr><td>PSU 1</td><td>Good</td><td>310w</td><td>12.1V</td><td>PS-1200</td>"
                "<td>S1</td></tr>\n"
                "<tr class=\"problem-row\"><td>PSU 2</td><td>Fault</td><td>?</td><td>?</td>"
                "<td>?</td><td>&lt;S&amp;2&gt;</td></tr>\n"
                "<tr class=\"problem-row\"><td>PSU 3</td><td>EMPTY</td><td>0w</td><td>0.0V</td>"
                "<td>PS-1200</td><td>?</td></tr>\n"
                "</tbody>\n</table>\n</div>\n");
}

TEST(CenterBoardStatistics, OneRowPerBlockAndMissingLineIsLineOne) {
  ShellConfig shell;
  EXPECT_EQ(written([&](HtmlWriter& w) { write_center_board_statistics(w, shell); }), "");
  shell.center_stats = {CenterStats{"CENTER", 12, 3, 0, 9, 4096}};
  EXPECT_EQ(written([&](HtmlWriter& w) { write_center_board_statistics(w, shell); }),
            "<h2>Center Board Statistics " + kShellLink +
                "1)\">(DGX_SHELL_output.log)</a></h2>\n"
                "<div class=\"card\">\n<table>\n<thead><tr><th>Board</th><th>Reboots</th>"
                "<th>Power On</th><th>Hard MCLR</th><th>Software</th><th>I2C Reboots</th>"
                "</tr></thead>\n<tbody>\n"
                "<tr><td>CENTER</td><td>12</td><td>3</td><td>0</td><td>9</td><td>4096</td>"
                "</tr>\n</tbody>\n</table>\n</div>\n");
}

// Every device gets firmware "1.2.3", so only port type, port and model vary between rows.
DeviceRecord device(std::string type, std::optional<std::int64_t> port, std::string model) {
  DeviceRecord d;
  d.port_type = std::move(type);
  d.port_num = port;
  d.model = std::move(model);
  d.firmware = "1.2.3";
  return d;
}

// The rows of the first table body, each as its cells' inner markup.
std::vector<std::vector<std::string>> body_cells(const std::string& html) {
  std::vector<std::vector<std::string>> rows;
  std::size_t pos = html.find("<tbody>");
  const std::size_t end = html.find("</tbody>");
  // Searching from pos + 1 steps past the row just read; when no further "<tr" comes before
  // "</tbody>", find gives npos, which is larger than end and stops the loop.
  while ((pos = html.find("<tr", pos + 1)) < end) {
    const std::size_t row_end = html.find("</tr>", pos);
    std::vector<std::string> cells;
    // Only bare "<td>" tags match, which is enough for these tables, since their cells carry no
    // attributes.
    for (std::size_t c = html.find("<td>", pos); c < row_end; c = html.find("<td>", c + 1)) {
      const std::size_t close = html.find("</td>", c);
      // The offset 4 skips the four characters of "<td>", so the cell text runs up to its closing
      // tag.
      cells.push_back(html.substr(c + 4, close - c - 4));
    }
    rows.push_back(cells);
  }
  return rows;
}

// Only TX and RX devices make rows: TX rows come first as "IN" ports, sorted by port, and RX rows
// follow as "OUT" ports. Labels come from the input or output tables, and missing serials, labels
// or Link versions show as an em dash.
TEST(ConnectedDevices, TransmittersThenReceiversByPortWithLabels) {
  MasterData master;
  PortLabels labels;
  master.devices.push_back(device("Master", std::nullopt, "NX-3200"));
  // A master device alone writes no section at all.
  EXPECT_EQ(written([&](HtmlWriter& w) { write_connected_devices(w, master, labels); }), "");

  labels.video_in = {{2, "Lectern"}};
  labels.audio_in = {{2, "Lectern audio"}, {12, "Audio only & more"}};
  labels.video_out = {{1, "Projector"}};
  // Port 0 now has a label, yet the TX zero row below shows "IN ?" and a dash, so port 0 is
  // treated as unknown and never looked up.
  labels.audio_in[0] = "never shown";
  DeviceRecord rx = device("RX", 1, "DXLink RX");
  rx.serial = "RX-1";
  rx.sub_versions.set("Link", "2.0.1");
  master.devices.push_back(rx);
  // A model line of blanks is read as the empty text: shown as it is, not as missing.
  master.devices.push_back(device("RX", 2, ""));
  master.devices.push_back(device("TX", std::nullopt, "Loose TX"));  // sorts as 999
  master.devices.push_back(device("TX", 12, "TX twelve"));
  master.devices.push_back(device("TX", 2, "TX two"));
  master.devices.push_back(device("TX", 0, "TX zero"));
  master.devices_line = 88;

  const std::string html =
      written([&](HtmlWriter& w) { write_connected_devices(w, master, labels); });
  EXPECT_THAT(html, HasSubstr("<h2>Connected Devices <a class=\"source-link\" "
                              "onclick=\"openLogViewer('MASTER_output.log', 88)\">"
                              "(MASTER_output.log)</a></h2>\n"));
  EXPECT_THAT(html, HasSubstr("<th>Port</th><th>Label</th><th>Device</th><th>Serial</th>"
                              "<th>Firmware</th><th>Link</th>"));
  using Row = std::vector<std::string>;
  // Port 12 takes its audio-only label, escaped; the portless TX sorts after port 12; the Link
  // column comes from sub_versions' "Link" entry.
  EXPECT_THAT(
      body_cells(html),
      ElementsAre(Row{"IN ?", "\u2014", "TX zero", "\u2014", "1.2.3", "\u2014"},
                  Row{"IN 2", "Lectern", "TX two", "\u2014", "1.2.3", "\u2014"},
                  Row{"IN 12", "Audio only &amp; more", "TX twelve", "\u2014", "1.2.3", "\u2014"},
                  Row{"IN ?", "\u2014", "Loose TX", "\u2014", "1.2.3", "\u2014"},
                  Row{"OUT 1", "Projector", "DXLink RX", "RX-1", "1.2.3", "2.0.1"},
                  Row{"OUT 2", "\u2014", "", "\u2014", "1.2.3", "\u2014"}));
}

// Rows are inputs then outputs, each sorted by port (IN 9 before IN 10). An inactive channel is
// dimmed and reads "No Signal", and a missing or empty format shows as an em dash.
TEST(ChannelStatus, InputsThenOutputsByPort) {
  ShellConfig shell;
  PortLabels labels;
  EXPECT_EQ(written([&](HtmlWriter& w) { write_channel_status(w, shell, labels); }), "");

  labels.video_in = {{9, "Cam <9>"}};
  labels.audio_out = {{3, "Amp"}};
  ChannelTable& ch = shell.channels.emplace();
  ch.inputs = {Channel{10, "BCPU2", true, "1920x1080p60", "PCM 2Ch"},
               Channel{9, "BCPU2", false, std::nullopt, std::nullopt}};
  ch.outputs = {Channel{3, "BCPU5", true, "", std::nullopt}};
  // These two counts go straight into the heading text.
  ch.active_inputs = 1;
  ch.active_outputs = 1;
  shell.section_lines.channels = 140;

  const std::string html = written([&](HtmlWriter& w) { write_channel_status(w, shell, labels); });
  // Adding 6 to the position of "</h2>" keeps the tag and its following newline.
  EXPECT_EQ(html.substr(0, html.find("</h2>") + 6),
            "<h2>Channel Status (1 active inputs, 1 active outputs) " + kShellLink +
                "140)\">(DGX_SHELL_output.log)</a></h2>\n");
  EXPECT_THAT(html,
              HasSubstr("<tbody>\n"
                        "<tr style=\"opacity: 0.6;\"><td>IN 9</td><td>Cam &lt;9&gt;</td>"
                        "<td>BCPU2</td><td>No Signal</td><td>\u2014</td><td>\u2014</td></tr>\n"
                        "<tr><td>IN 10</td><td>\u2014</td><td>BCPU2</td><td>Active</td>"
                        "<td>1920x1080p60</td><td>PCM 2Ch</td></tr>\n"
                        "<tr><td>OUT 3</td><td>Amp</td><td>BCPU5</td><td>Active</td>"
                        "<td>\u2014</td><td>\u2014</td></tr>\n</tbody>"));
}

// The opening tags of the cells of every body row, and the row tags.
struct Grid {
  // The opening tag of each body row, attributes included.
  std::vector<std::string> row_tags;
  // For each body row, the opening tags of its td cells; row headers are th and are left out.
  std::vector<std::vector<std::string>> cell_tags;
  // The opening tags of the column headers, which alone carry the sm-col-header class.
  std::vector<std::string> col_header_tags;
};

// Each tag is cut from its start through its first '>'. Body rows are searched from the end of
// thead onward, so header rows are not counted as body rows.
Grid grid_of(const std::string& html) {
  Grid g;
  const std::size_t head_end = html.find("</thead>");
  for (std::size_t p = html.find("<th class=\"sm-col-header"); p < head_end;
       p = html.find("<th class=\"sm-col-header", p + 1))
    g.col_header_tags.push_back(html.substr(p, html.find('>', p) + 1 - p));
  const std::size_t end = html.find("</tbody>");
  for (std::size_t p = html.find("<tr", head_end); p < end; p = html.find("<tr", p + 1)) {
    g.row_tags.push_back(html.substr(p, html.find('>', p) + 1 - p));
    const std::size_t row_end = html.find("</tr>", p);
    auto& cells = g.cell_tags.emplace_back();
    for (std::size_t c = html.find("<td", p); c < row_end; c = html.find("<td", c + 1))
      cells.push_back(html.substr(c, html.find('>', c) + 1 - c));
  }
  return g;
}

// Builds one switch's matrix: its declared size and the set of (input, output) routes.
SwitchMatrix matrix(std::int64_t inputs, std::int64_t outputs,
                    std::set<std::pair<std::int64_t, std::int64_t>> connections) {
  SwitchMatrix m;
  m.n_inputs = inputs;
  m.n_outputs = outputs;
  m.connections = std::move(connections);
  return m;
}

// A 16 by 16 grid gets group rules after columns and rows 4, 8 and 12, but not after 16, the last.
TEST(SwitchMatrix, GroupRulesEveryFourButNotAtTheEnd) {
  ShellConfig shell;
  shell.switch_matrices[1] = matrix(16, 16, {});
  std::vector<std::string> progress;
  const Grid g = grid_of(written([&](HtmlWriter& w) {
    write_switch_matrix(w, shell, {}, [&](std::string_view s) { progress.emplace_back(s); });
  }));
  EXPECT_THAT(progress, ElementsAre("    Building switch matrix (16\u00d716)..."));
  ASSERT_EQ(g.col_header_tags.size(), 16u);
  ASSERT_EQ(g.row_tags.size(), 16u);
  for (std::size_t k = 1; k <= 16; ++k) {
    // k runs from 1, and the vectors are indexed from 0, so index k - 1 is port k.
    const bool rule = k == 4 || k == 8 || k == 12;
    SCOPED_TRACE(k);
    EXPECT_EQ(g.col_header_tags[k - 1], rule ? "<th class=\"sm-col-header sm-group-right\">"
                                             : "<th class=\"sm-col-header\">");
    EXPECT_EQ(g.row_tags[k - 1], rule ? "<tr class=\"sm-group-bottom\">" : "<tr>");
    EXPECT_EQ(g.cell_tags[0][k - 1], rule ? "<td class=\"sm-group-right\">" : "<td>");
  }
}

// The grid takes the largest inputs and outputs over switches 0 to 2, here 4 by 5. A route held by
// switch 0 shows as sm-both, one held by switches 1 and 2 together shows as sm-both-overlap,
// switch 1 alone shows as sm-video and switch 2 alone as sm-audio. (9, 9) lies outside the grid
// and draws nothing.
TEST(SwitchMatrix, RouteClassesSizeTestsAndTooltips) {
  ShellConfig shell;
  // VM 0 is 3x3, VM 1 4x5, VM 2 2x2: the grid is 4 inputs by 5 outputs.
  shell.switch_matrices[0] = matrix(3, 3, {{1, 1}, {4, 4}});
  shell.switch_matrices[1] = matrix(4, 5, {{1, 1}, {2, 2}, {3, 3}, {1, 5}});
  shell.switch_matrices[2] = matrix(2, 2, {{1, 1}, {2, 2}, {4, 4}, {3, 5}, {9, 9}});
  PortLabels labels;
  labels.video_in = {{1, "Cam & \"1\""}};
  labels.audio_in = {{2, "Mic"}};
  labels.video_out = {{5, "Proj"}};

  const std::string html =
      written([&](HtmlWriter& w) { write_switch_matrix(w, shell, labels, {}); });
  const Grid g = grid_of(html);
  ASSERT_EQ(g.cell_tags.size(), 4u);
  const std::string in1 = "IN 1 Cam &amp; &quot;1&quot; \u2192 ";
  // Column 4 carries sm-group-right in every row, and column 5, the last, does not. Each tooltip
  // reads "IN n label → OUT m label", with the label left out where there is none.
  const std::vector<std::vector<std::string>> want = {
      {"<td class=\"sm-both\" title=\"" + in1 + "OUT 1\">", "<td>", "<td>",
       "<td class=\"sm-group-right\">", "<td class=\"sm-video\" title=\"" + in1 + "OUT 5 Proj\">"},
      {"<td>", "<td class=\"sm-both-overlap\" title=\"IN 2 Mic \u2192 OUT 2\">", "<td>",
       "<td class=\"sm-group-right\">", "<td>"},
      {"<td>", "<td>", "<td class=\"sm-video\" title=\"IN 3 \u2192 OUT 3\">",
       "<td class=\"sm-group-right\">", "<td class=\"sm-audio\" title=\"IN 3 \u2192 OUT 5 Proj\">"},
      // (4, 4) is outside VM 0's 3x3 but VM 2 has no size test.
      {"<td>", "<td>", "<td>", "<td class=\"sm-audio sm-group-right\" title=\"IN 4 \u2192 OUT 4\">",
       "<td>"},
  };
  EXPECT_EQ(g.cell_tags, want);

  // A labelled row header repeats its escaped label as a title; an unlabelled one gets no title
  // and an empty span.
  EXPECT_THAT(html, HasSubstr("<tr><th class=\"sm-row-header\" title=\"Cam &amp; &quot;1&quot;\">"
                              "<div class=\"sm-row-content\"><span class=\"sm-port-num\">1</span>"
                              "<span>Cam &amp; &quot;1&quot;</span></div></th>"));
  EXPECT_THAT(html, HasSubstr("<tr><th class=\"sm-row-header\"><div class=\"sm-row-content\">"
                              "<span class=\"sm-port-num\">3</span><span></span></div></th>"));
  EXPECT_THAT(html, HasSubstr("<th class=\"sm-col-header\" title=\"Proj\">"
                              "<span class=\"sm-col-label\">Proj</span>5</th>"));
  // The axis row spans all 5 output columns.
  EXPECT_THAT(html,
              HasSubstr("<thead>\n<tr><th class=\"sm-axis-label sm-row-header\"></th>"
                        "<th class=\"sm-axis-label\" colspan=\"5\" style=\"text-align:center;"
                        "padding-bottom:4px;letter-spacing:.05em\">OUTPUTS</th></tr>\n"
                        "<tr><th class=\"sm-row-header\" style=\"text-align:left;font-size:0.6rem;"
                        "opacity:0.7;text-transform:uppercase;letter-spacing:.06em\">INPUTS</th>"));
  // The legend names each switch present and then the overlap between switches 1 and 2.
  EXPECT_THAT(
      html,
      HasSubstr("</table>\n</div>\n<div class=\"switch-matrix-legend\">"
                "<span><span class=\"sm-swatch\" style=\"background:linear-gradient(135deg,"
                "#22c55e 50%,#f97316 50%)\"></span>Switch 0 (Both \u2014 audio &amp; video)</span>"
                "<span><span class=\"sm-swatch\" style=\"background:#22c55e\"></span>"
                "Switch 1 (Video)</span>"
                "<span><span class=\"sm-swatch\" style=\"background:#f97316\"></span>"
                "Switch 2 (Audio)</span>"
                "<span><span class=\"sm-swatch\" style=\"background:linear-gradient(135deg,"
                "#f97316 50%,#22c55e 50%)\"></span>Switch 1 &amp; 2 overlap</span></div>\n"
                "</div>\n"));
  EXPECT_EQ(html.substr(0, html.find('\n') + 1),
            "<h2>Switch Matrix " + kShellLink + "1)\">(DGX_SHELL_output.log)</a></h2>\n");
}

// Only switches 0 to 2 are drawn: a matrix under key 3 alone yields an empty section.
TEST(SwitchMatrix, PresentSwitchesDecideSizeAndLegend) {
  ShellConfig shell;
  shell.switch_matrices[3] = matrix(64, 64, {{1, 1}});  // not a shown switch
  EXPECT_EQ(written([&](HtmlWriter& w) { write_switch_matrix(w, shell, {}, {}); }), "");

  // With only switch 1 present, the grid is its 2 by 6 size, and the legend lists just that
  // switch, with no overlap entry.
  shell.switch_matrices[1] = matrix(2, 6, {{1, 1}});
  shell.section_lines.switch_matrix = 310;
  std::vector<std::string> progress;
  const std::string html = written([&](HtmlWriter& w) {
    write_switch_matrix(w, shell, {}, [&](std::string_view s) { progress.emplace_back(s); });
  });
  EXPECT_THAT(progress, ElementsAre("    Building switch matrix (2\u00d76)..."));
  EXPECT_THAT(html, HasSubstr("310)\">(DGX_SHELL_output.log)</a></h2>"));
  EXPECT_THAT(html, HasSubstr("<div class=\"switch-matrix-legend\"><span><span "
                              "class=\"sm-swatch\" style=\"background:#22c55e\"></span>"
                              "Switch 1 (Video)</span></div>"));
  EXPECT_THAT(html, Not(HasSubstr("Switch 2")));
  EXPECT_THAT(html, Not(HasSubstr("overlap")));
}

// A size of a billion inputs is held to 1024 rows, both in the progress text and in the rows
// written.
TEST(SwitchMatrix, DamagedSizeIsBounded) {
  ShellConfig shell;
  shell.switch_matrices[0] = matrix(1'000'000'000, 3, {{1, 1}, {999'999'999, 2}});
  std::vector<std::string> progress;
  const std::string html = written([&](HtmlWriter& w) {
    write_switch_matrix(w, shell, {}, [&](std::string_view s) { progress.emplace_back(s); });
  });
  EXPECT_THAT(progress, ElementsAre("    Building switch matrix (1024\u00d73)..."));
  EXPECT_EQ(grid_of(html).row_tags.size(), 1024u);
}

}  // namespace
}  // namespace quorvane
