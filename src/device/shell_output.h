// The switcher's shell capture (DGX_SHELL_output.log): identity, network settings, power
// supplies, center-board reboot counters, channel signal states, virtual matrices and their
// switch grids, and the boards that the start-up commands force to reboot.
//
// The capture is a console session: prompt lines "DGX_SHELL> <command>" followed by the
// command's output. Each section's first line is remembered so that the report can open the
// log viewer there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ordered_map.h"
#include "core/source_ref.h"

namespace quorvane {

// The file name the parser reads and its source references name.
inline constexpr char kShellOutputFile[] = "DGX_SHELL_output.log";

// One "[ac power slot N]" block of the power section. Power and voltage keep the unit letter
// as written ("1200w", "12.1V").
struct PowerSupply {
  std::int64_t slot = 0;
  std::string status;
  std::optional<std::string> output_power;
  std::optional<std::string> voltage;
  std::optional<std::string> model;
  std::optional<std::string> serial;

  bool operator==(const PowerSupply&) const = default;
};

struct PowerSystem {
  std::string overall_status;  // the word after "[6:Power System]", or "unknown"
  std::optional<std::string> available_power;
  std::optional<std::string> required_power;
  std::vector<PowerSupply> psus;

  bool operator==(const PowerSystem&) const = default;
};

// The reboot counters of one completed CENTER block (hexadecimal in the capture).
struct CenterStats {
  std::string name = "CENTER";
  std::int64_t total_reboots = 0;
  std::int64_t power_on = 0;
  std::int64_t hard_mclr = 0;
  std::int64_t software = 0;
  std::int64_t i2c_reboots = 0;

  bool operator==(const CenterStats&) const = default;
};

// One "Input:" or "Output:" line.
struct Channel {
  std::int64_t port = 0;
  std::string bcpu;
  bool has_signal = false;
  std::optional<std::string> resolution;
  std::optional<std::string> audio;

  bool operator==(const Channel&) const = default;
};

struct ChannelTable {
  std::vector<Channel> inputs;
  std::vector<Channel> outputs;
  std::int64_t active_inputs = 0;
  std::int64_t active_outputs = 0;

  bool operator==(const ChannelTable&) const = default;
};

// A "[vm N] 'name' IxO" line. VM 0 switches audio and video together, 1 video, 2 audio.
struct VmRecord {
  std::string name;
  std::int64_t n_inputs = 0;
  std::int64_t n_outputs = 0;

  bool operator==(const VmRecord&) const = default;
};

// The routes read from the grid after "switch N" commands.
struct SwitchMatrix {
  std::string name;
  std::set<std::pair<std::int64_t, std::int64_t>> connections;  // (input, output)
  std::int64_t n_inputs = 0;
  std::int64_t n_outputs = 0;
  std::int64_t line = 0;  // 1-based line of the switch command that created the record

  bool operator==(const SwitchMatrix&) const = default;
};

// 1-based lines at which the sections begin.
struct SectionLines {
  std::optional<std::int64_t> power;
  std::optional<std::int64_t> center_stats;
  std::optional<std::int64_t> channels;
  std::optional<std::int64_t> switch_matrix;

  bool operator==(const SectionLines&) const = default;
};

struct ShellConfig {
  // True when the file exists, even when it could not be read.
  bool present = false;
  // Words after "reboot -i" in start-up command lines, and one reference per such line.
  std::vector<std::string> forced_bcpu_reboots;
  std::vector<SourceRef> forced_bcpu_reboot_sources;
  std::vector<std::string> shell_start_commands;
  std::optional<std::string> model;
  std::optional<std::string> serial;
  std::optional<std::string> firmware_app;
  std::optional<std::string> build_date;
  std::optional<std::string> master_ip;
  // eth1_enabled, eth1_dhcp, eth1_ip_address, eth1_hostname in order of first appearance.
  OrderedMap<std::string> network_config;
  std::optional<PowerSystem> power_system;
  std::vector<CenterStats> center_stats;
  std::optional<ChannelTable> channels;
  // Keyed by virtual-matrix number; read by number, never listed in file order.
  std::map<std::int64_t, VmRecord> vm_config;
  std::map<std::int64_t, SwitchMatrix> switch_matrices;
  SectionLines section_lines;

  bool operator==(const ShellConfig&) const = default;
};

// Reads DGX_SHELL_output.log of the directory. Never fails: a missing file gives the initial
// record, a file that exists but cannot be read the initial record with `present` true, and so
// does a link that leads outside the directory, which is not followed.
ShellConfig parse_shell_output(const std::filesystem::path& dgx_dir);

}  // namespace quorvane
