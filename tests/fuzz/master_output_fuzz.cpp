// The master capture parser over any file: it never fails, the device list's line exists in
// the file, device numbers are five digits and every text it keeps is valid UTF-8.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/text.h"
#include "device/master_output.h"
#include "fuzz_support.h"

namespace {

#define text(field) quorvane::fuzz::kept_text(field, #field)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorvane;
  const std::string_view input = fuzz::as_text(bytes, size);
  const MasterData m = parse_master_output(fuzz::write_input(kMasterOutputFile, input));
  if (m.devices_line)
    fuzz::require(*m.devices_line >= 1 && *m.devices_line <= fuzz::count_lines(input),
                  "the device list's line is not in the file");
  fuzz::require(m.devices.empty() || m.devices_line, "devices without a device list");
  text(m.device_name);
  for (const auto& d : m.devices) {
    fuzz::require(d.device_id.size() == 5, "a device number is not five digits");
    for (const char c : d.device_id) fuzz::require(is_digit(c), "a device number is not digits");
    if (d.port_num)
      fuzz::require(*d.port_num >= 0 && *d.port_num <= 999, "a port number beyond three digits");
    text(d.model);
    text(d.manufacturer);
    text(d.firmware);
    text(d.serial);
    text(d.address);
    for (const auto& [key, version] : d.sub_versions) text(version);
  }
  return 0;
}
