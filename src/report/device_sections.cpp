/*
 * Writes the HTML sections of a device page into the shared HtmlWriter: power supplies, center
 * board statistics, connected devices, channel status and a switch matrix. Each writer returns
 * without output when its data is absent. Otherwise it writes an h2 heading that carries a source
 * link to the section's line in the shell or master output file, followed by a table. Port labels
 * come through _port_label, which prefers the video label and falls back to the audio one.
 */
#include "report/device_sections.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "report/source_link.h"

namespace quorvane {

namespace {

// A missing or zero port number is shown as "?".
std::string port_text(std::string_view prefix, std::optional<std::int64_t> port) {
  // For example, prefix "IN" with port 7 gives "IN 7", and with port 0 or no port it gives "IN ?".
  std::string out(prefix);
  out += ' ';
  out += port && *port != 0 ? std::to_string(*port) : "?";
  return out;
}

// An absent value and an empty string both give the fallback, so a blank field shows as "?" or a
// dash rather than an empty cell.
std::string_view or_text(const std::optional<std::string>& value, std::string_view fallback) {
  return value && !value->empty() ? std::string_view(*value) : fallback;
}

std::string_view or_text(const std::string& value, std::string_view fallback) {
  return value.empty() ? fallback : std::string_view(value);
}

// A label present in the map but empty counts as missing, which lets _port_label fall through to
// the audio map.
const std::string* label_in(const std::map<std::int64_t, std::string>& labels, std::int64_t port) {
  const auto it = labels.find(port);
  return it != labels.end() && !it->second.empty() ? &it->second : nullptr;
}

// Sorting key of a port that may be missing: missing ports go after every real one.
constexpr std::int64_t kMissingPort = 999;

// One swatch and text of the matrix legend.
struct LegendEntry {
  Markup swatch;
  Markup text;
};

// Bit flags of a matrix cell, one per switch: switch 0 routes both audio and video, switch 1
// video, switch 2 audio. A cell ORs together every switch that connects it.
constexpr std::uint8_t kBoth = 1, kVideo = 2, kAudio = 4;

}  // namespace

// Looks in the video map for the direction first, then in the audio map. For example, input 3 with
// an empty video label and audio label "Mic" gives "Mic".
std::optional<std::string> _port_label(const PortLabels& labels, std::int64_t port_num,
                                       bool is_input) {
  const std::string* label = label_in(is_input ? labels.video_in : labels.video_out, port_num);
  if (!label) label = label_in(is_input ? labels.audio_in : labels.audio_out, port_num);
  if (!label) return std::nullopt;
  return *label;
}

void write_power_supplies(HtmlWriter& w, const ShellConfig& shell) {
  if (!shell.power_system || shell.power_system->psus.empty()) return;
  write_h2(w, "Power Supplies", heading_source_link(kShellOutputFile, shell.section_lines.power));
  open_card_table(w, {"Slot", "Status", "Output", "Voltage", "Model", "Serial"});
  for (const PowerSupply& psu : shell.power_system->psus) {
    // The second argument is true for any status other than "good" in any letter case, so "GOOD"
    // is not flagged and "Failed" is.
    open_row(w, lower(psu.status) != "good");
    text_cell(w, "PSU " + std::to_string(psu.slot));
    text_cell(w, or_text(psu.status, "?"));
    text_cell(w, or_text(psu.output_power, "?"));
    text_cell(w, or_text(psu.voltage, "?"));
    text_cell(w, or_text(psu.model, "?"));
    text_cell(w, or_text(psu.serial, "?"));
    w.markup("</tr>\n");
  }
  close_card_table(w);
}

void write_center_board_statistics(HtmlWriter& w, const ShellConfig& shell) {
  if (shell.center_stats.empty()) return;
  write_h2(w, "Center Board Statistics",
           heading_source_link(kShellOutputFile, shell.section_lines.center_stats));
  open_card_table(w, {"Board", "Reboots", "Power On", "Hard MCLR", "Software", "I2C Reboots"});
  for (const CenterStats& stats : shell.center_stats) {
    w.markup("<tr>");
    text_cell(w, or_text(stats.name, "CENTER"));
    number_cell(w, stats.total_reboots);
    number_cell(w, stats.power_on);
    number_cell(w, stats.hard_mclr);
    number_cell(w, stats.software);
    number_cell(w, stats.i2c_reboots);
    w.markup("</tr>\n");
  }
  close_card_table(w);
}

// Devices whose port_type is neither "TX" nor "RX" are left out. Transmitters are listed as IN
// ports before receivers as OUT ports.
void write_connected_devices(HtmlWriter& w, const MasterData& master, const PortLabels& labels) {
  std::vector<const DeviceRecord*> transmitters, receivers;
  for (const DeviceRecord& device : master.devices) {
    if (device.port_type == "TX") transmitters.push_back(&device);
    if (device.port_type == "RX") receivers.push_back(&device);
  }
  if (transmitters.empty() && receivers.empty()) return;
  // Ports that are missing sort as kMissingPort. stable_sort keeps the read order of devices that
  // share a port number.
  const auto by_port = [](const DeviceRecord* a, const DeviceRecord* b) {
    return a->port_num.value_or(kMissingPort) < b->port_num.value_or(kMissingPort);
  };
  std::stable_sort(transmitters.begin(), transmitters.end(), by_port);
  std::stable_sort(receivers.begin(), receivers.end(), by_port);

  write_h2(w, "Connected Devices", heading_source_link(kMasterOutputFile, master.devices_line));
  open_card_table(w, {"Port", "Label", "Device", "Serial", "Firmware", "Link"});
  const auto row = [&](const DeviceRecord& device, bool is_input) {
    // Port 0 and a missing port get no label lookup, so their label cell shows a dash.
    const bool numbered = device.port_num && *device.port_num != 0;
    const std::optional<std::string> label =
        numbered ? _port_label(labels, *device.port_num, is_input) : std::nullopt;
    // The "Link" entry of sub_versions fills the last column, with a dash when it is absent.
    const std::string* link = device.sub_versions.find("Link");
    w.markup("<tr>");
    text_cell(w, port_text(is_input ? "IN" : "OUT", device.port_num));
    text_cell(w, or_text(label, "\u2014"));
    // Model and firmware are always read with the device line, so they show as read, even a
    // model of blanks that trimming left empty.
    text_cell(w, device.model);
    text_cell(w, or_text(device.serial, "\u2014"));
    text_cell(w, device.firmware);
    text_cell(w, link ? std::string_view(*link) : "\u2014");
    w.markup("</tr>\n");
  };
  for (const DeviceRecord* device : transmitters) row(*device, true);
  for (const DeviceRecord* device : receivers) row(*device, false);
  close_card_table(w);
}

// Returns only when the channel table is absent. An empty table still writes the heading with zero
// counts and an empty table.
void write_channel_status(HtmlWriter& w, const ShellConfig& shell, const PortLabels& labels) {
  if (!shell.channels) return;
  const ChannelTable& channels = *shell.channels;
  w.markup("<h2>Channel Status (")
      .number(channels.active_inputs)
      .markup(" active inputs, ")
      .number(channels.active_outputs)
      .markup(" active outputs)")
      .html(heading_source_link(kShellOutputFile, shell.section_lines.channels))
      .markup("</h2>\n");
  open_card_table(w, {"Port", "Label", "BCPU", "Signal", "Resolution", "Audio"});
  const auto rows = [&](const std::vector<Channel>& list, bool is_input) {
    std::vector<const Channel*> sorted;
    sorted.reserve(list.size());
    for (const Channel& channel : list) sorted.push_back(&channel);
    // Ports are sorted in a copy of pointers, so the parsed lists keep their order. Equal ports
    // stay in read order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Channel* a, const Channel* b) { return a->port < b->port; });
    for (const Channel* channel : sorted) {
      // A channel without signal gets a dimmed row.
      w.markup(channel->has_signal ? Markup("<tr>") : Markup("<tr style=\"opacity: 0.6;\">"));
      text_cell(w, port_text(is_input ? "IN" : "OUT", channel->port));
      text_cell(w, or_text(_port_label(labels, channel->port, is_input), "\u2014"));
      text_cell(w, or_text(channel->bcpu, "?"));
      text_cell(w, channel->has_signal ? "Active" : "No Signal");
      text_cell(w, or_text(channel->resolution, "\u2014"));
      text_cell(w, or_text(channel->audio, "\u2014"));
      w.markup("</tr>\n");
    }
  };
  rows(channels.inputs, true);
  rows(channels.outputs, false);
  close_card_table(w);
}

void write_switch_matrix(HtmlWriter& w, const ShellConfig& shell, const PortLabels& labels,
                         const ReportProgress& progress) {
  // Switches are looked up by keys 0 to 2. The grid takes the largest input and output counts
  // among those present, clamped to kMaxMatrixPorts.
  std::array<const SwitchMatrix*, 3> vms{};
  std::int64_t n_in = 0, n_out = 0;
  for (std::int64_t vm = 0; vm < 3; ++vm) {
    const auto it = shell.switch_matrices.find(vm);
    if (it == shell.switch_matrices.end()) continue;
    vms[static_cast<std::size_t>(vm)] = &it->second;
    n_in = std::max(n_in, it->second.n_inputs);
    n_out = std::max(n_out, it->second.n_outputs);
  }
  if (!vms[0] && !vms[1] && !vms[2]) return;
  n_in = std::min(n_in, kMaxMatrixPorts);
  n_out = std::min(n_out, kMaxMatrixPorts);

  report_progress(progress, "    Building switch matrix (" + std::to_string(n_in) + "\u00d7" +
                                std::to_string(n_out) + ")...");

  // The routes of every cell, one bit per switch, marked from the connection lists so that
  // the grid is written in one pass whatever its size.
  const auto cols = static_cast<std::size_t>(n_out);
  std::vector<std::uint8_t> routes(static_cast<std::size_t>(n_in) * cols, 0);
  // Connections outside 1..max are dropped. Switches 0 and 1 are also held to their own sizes,
  // while switch 2 is held only to the grid. For example, in a 16×16 grid where switch 1 has 8
  // inputs, connection (10,3) is dropped for switch 1 but would be kept for switch 2.
  const auto mark = [&](const SwitchMatrix* vm, std::uint8_t bit, bool within_own_size) {
    if (!vm) return;
    const std::int64_t max_in = within_own_size ? std::min(vm->n_inputs, n_in) : n_in;
    const std::int64_t max_out = within_own_size ? std::min(vm->n_outputs, n_out) : n_out;
    for (const auto& [i, o] : vm->connections)
      if (i >= 1 && o >= 1 && i <= max_in && o <= max_out)
        routes[static_cast<std::size_t>(i - 1) * cols + static_cast<std::size_t>(o - 1)] |= bit;
  };
  mark(vms[0], kBoth, true);
  mark(vms[1], kVideo, true);
  mark(vms[2], kAudio, false);

  std::vector<std::optional<std::string>> in_labels, out_labels;
  in_labels.reserve(static_cast<std::size_t>(n_in));
  out_labels.reserve(cols);
  for (std::int64_t i = 1; i <= n_in; ++i) in_labels.push_back(_in_label(labels, i));
  for (std::int64_t o = 1; o <= n_out; ++o) out_labels.push_back(_out_label(labels, o));
  // Every fourth column gets a group divider except the last one. For example, with 8 outputs only
  // column 4 gets it.
  const auto group_right = [&](std::int64_t o) { return o % 4 == 0 && o != n_out; };

  write_h2(w, "Switch Matrix",
           heading_source_link(kShellOutputFile, shell.section_lines.switch_matrix));
  w.markup(
       "<div class=\"card\">\n<div class=\"switch-matrix-wrap\">\n<table class=\"switch-matrix\">\n"
       "<thead>\n<tr><th class=\"sm-axis-label sm-row-header\"></th>"
       "<th class=\"sm-axis-label\" colspan=\"")
      .number(n_out)
      .markup(
          "\" style=\"text-align:center;padding-bottom:4px;letter-spacing:.05em\">OUTPUTS</th>"
          "</tr>\n<tr><th class=\"sm-row-header\" style=\"text-align:left;font-size:0.6rem;"
          "opacity:0.7;text-transform:uppercase;letter-spacing:.06em\">INPUTS</th>");
  for (std::int64_t o = 1; o <= n_out; ++o) {
    const std::optional<std::string>& label = out_labels[static_cast<std::size_t>(o - 1)];
    w.markup(group_right(o) ? Markup("<th class=\"sm-col-header sm-group-right\"")
                            : Markup("<th class=\"sm-col-header\""));
    if (label) {
      w.attribute("title", *label).markup("><span class=\"sm-col-label\">").text(*label);
      w.markup("</span>");
    } else {
      w.markup(">");
    }
    w.number(o).markup("</th>");
  }
  w.markup("</tr>\n</thead>\n<tbody>\n");

  for (std::int64_t i = 1; i <= n_in; ++i) {
    const std::optional<std::string>& in_label = in_labels[static_cast<std::size_t>(i - 1)];
    // Rows are grouped by four the same way, and the last row never gets the divider.
    w.markup(i % 4 == 0 && i != n_in ? Markup("<tr class=\"sm-group-bottom\">") : Markup("<tr>"));
    w.markup("<th class=\"sm-row-header\"");
    if (in_label) w.attribute("title", *in_label);
    w.markup("><div class=\"sm-row-content\"><span class=\"sm-port-num\">")
        .number(i)
        .markup("</span><span>");
    if (in_label) w.text(*in_label);
    w.markup("</span></div></th>");
    const std::uint8_t* row = routes.data() + static_cast<std::size_t>(i - 1) * cols;
    for (std::int64_t o = 1; o <= n_out; ++o) {
      const std::uint8_t r = row[o - 1];
      const bool right = group_right(o);
      // A cell with no route writes no class other than the group divider and no title.
      if (r == 0) {
        w.markup(right ? Markup("<td class=\"sm-group-right\"></td>") : Markup("<td></td>"));
        continue;
      }
      // Switch 0 takes precedence over the others. Video and audio together give the overlap
      // class, and a single switch gives its own class.
      if (r & kBoth) {
        w.markup("<td class=\"sm-both");
      } else if ((r & kVideo) && (r & kAudio)) {
        w.markup("<td class=\"sm-both-overlap");
      } else if (r & kVideo) {
        w.markup("<td class=\"sm-video");
      } else {
        w.markup("<td class=\"sm-audio");
      }
      if (right) w.markup(" sm-group-right");
      // The tooltip reads, for example, "IN 2 Cam → OUT 5 Screen", and labels are left out where a
      // port has none.
      std::string title = "IN " + std::to_string(i);
      if (in_label) title += ' ' + *in_label;
      title += " \u2192 OUT " + std::to_string(o);
      const std::optional<std::string>& out_label = out_labels[static_cast<std::size_t>(o - 1)];
      if (out_label) title += ' ' + *out_label;
      w.markup("\"").attribute("title", title).markup("></td>");
    }
    w.markup("</tr>\n");
  }
  w.markup("</tbody>\n</table>\n</div>\n<div class=\"switch-matrix-legend\">");

  // These texts go out as markup unescaped, so the ampersands are already written as entities.
  const LegendEntry both{"linear-gradient(135deg,#22c55e 50%,#f97316 50%)",
                         "Switch 0 (Both \u2014 audio &amp; video)"};
  const LegendEntry video{"#22c55e", "Switch 1 (Video)"};
  const LegendEntry audio{"#f97316", "Switch 2 (Audio)"};
  const LegendEntry overlap{"linear-gradient(135deg,#f97316 50%,#22c55e 50%)",
                            "Switch 1 &amp; 2 overlap"};
  const auto legend = [&](const LegendEntry& entry) {
    w.markup("<span><span class=\"sm-swatch\" style=\"background:")
        .markup(entry.swatch)
        .markup("\"></span>")
        .markup(entry.text)
        .markup("</span>");
  };
  // Only switches that are present get a legend entry, and the overlap entry needs both switch 1
  // and switch 2.
  if (vms[0]) legend(both);
  if (vms[1]) legend(video);
  if (vms[2]) legend(audio);
  if (vms[1] && vms[2]) legend(overlap);
  w.markup("</div>\n</div>\n");
}

}  // namespace quorvane
