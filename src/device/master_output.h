// The control system master's console capture (MASTER_output.log): the system's name and the
// devices connected to the master, with model, manufacturer, firmware, serial, address and
// component versions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ordered_map.h"

namespace quorvane {

inline constexpr char kMasterOutputFile[] = "MASTER_output.log";

// One entry of the device list ("show device").
struct DeviceRecord {
  std::string device_id;  // five digits, leading zeros kept
  std::string model;
  std::string manufacturer;
  std::string firmware;  // as written, with or without a leading "v"
  std::optional<std::string> serial;
  std::optional<std::string> address;
  // "Master", "Controller", "Switcher", "TX", "RX", "Mojo" or "Virtual", by device number.
  std::optional<std::string> port_type;
  // The switcher port of a "TX" (input) or "RX" (output) device.
  std::optional<std::int64_t> port_num;
  // Component versions under "Link", "Scaler", "Boot", "Kernel", "App".
  OrderedMap<std::string> sub_versions;

  bool operator==(const DeviceRecord&) const = default;
};

struct MasterData {
  std::optional<std::string> device_name;
  std::vector<DeviceRecord> devices;
  std::optional<std::int64_t> devices_line;  // 1-based line of the last device-list command

  bool operator==(const MasterData&) const = default;
};

// Reads MASTER_output.log of the directory. Never fails: a missing file or one that cannot be
// read gives the initial record; so does a link that leads outside the directory, which is
// not followed.
MasterData parse_master_output(const std::filesystem::path& dgx_dir);

}  // namespace quorvane
