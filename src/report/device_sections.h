// The report's device configuration sections, read from the console captures and the port
// labels: Power Supplies, Center Board Statistics, Connected Devices, Channel Status and the
// Switch Matrix. Each is written only when its data was found, and its heading links to the
// capture line where that data begins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/master_output.h"
#include "device/port_labels.h"
#include "device/shell_output.h"
#include "report/html_writer.h"
#include "report/section_markup.h"

namespace quorvane {

// Inputs and outputs beyond this number are left out of the switch matrix: a capture that
// declares a larger grid is damaged, and drawing it would make the page unbounded.
inline constexpr std::int64_t kMaxMatrixPorts = 1024;

// The label of a port: for an input its video label, else its audio label; for an output the
// same with the output maps. Absent when neither is set or the label is empty.
std::optional<std::string> _port_label(const PortLabels& labels, std::int64_t port_num,
                                       bool is_input);
inline std::optional<std::string> _in_label(const PortLabels& labels, std::int64_t port) {
  return _port_label(labels, port, true);
}
inline std::optional<std::string> _out_label(const PortLabels& labels, std::int64_t port) {
  return _port_label(labels, port, false);
}

// When the shell capture lists power supplies.
void write_power_supplies(HtmlWriter& w, const ShellConfig& shell);
// When the shell capture has center-board reboot counters.
void write_center_board_statistics(HtmlWriter& w, const ShellConfig& shell);
// When the master capture lists at least one transmitter or receiver.
void write_connected_devices(HtmlWriter& w, const MasterData& master, const PortLabels& labels);
// When the shell capture has channel lines.
void write_channel_status(HtmlWriter& w, const ShellConfig& shell, const PortLabels& labels);
// When the shell capture has a switch grid of VM 0, 1 or 2; reports the grid size first.
void write_switch_matrix(HtmlWriter& w, const ShellConfig& shell, const PortLabels& labels,
                         const ReportProgress& progress);

}  // namespace quorvane
