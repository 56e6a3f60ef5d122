#include "device/master_output.h"

#include <exception>
#include <string_view>
#include <system_error>

#include "core/line_reader.h"
#include "core/text.h"
#include "device/scan.h"

namespace quorvane {
namespace {

using device::is_digit_or_point;
using device::Scanner;
using device::to_int;

constexpr auto npos = std::string_view::npos;

bool is_not_open_paren(char c) {
  return c != '(';
}
bool is_not_digit(char c) {
  return !is_digit(c);
}

// "(digits)" at the cursor.
bool bracketed_number(Scanner& s) {
  return s.literal("(") && !s.digits().empty() && s.literal(")");
}

// An optional "v" or "V", then digits and points: the version as written.
std::string_view version(Scanner& s) {
  const std::string_view from = s.rest();
  if (!s.at_end() && (from.front() == 'v' || from.front() == 'V')) s.literal(from.substr(0, 1));
  if (s.take_while(is_digit_or_point).empty()) return {};
  return from.substr(0, from.size() - s.rest().size());
}

void set_port_type(DeviceRecord& d) {
  const std::string_view id = d.device_id;
  if (id == "00000") {
    d.port_type = "Master";
  } else if (id == "05001") {
    d.port_type = "Controller";
  } else if (id == "05002") {
    d.port_type = "Switcher";
  } else if (id.starts_with("45") || id.starts_with("46")) {
    d.port_type = id.starts_with("45") ? "TX" : "RX";
    d.port_num = to_int(id.substr(2));
  } else if (id.starts_with("09")) {
    d.port_type = "Mojo";
  } else if (id.starts_with("33")) {
    d.port_type = "Virtual";
  }
}

// "45012  (123)DXLink Twisted Pair Tx(1)AMX LLC 1  v1.2.3": the five-digit number, the model
// between two bracketed numbers, the manufacturer up to the first digit, a number and the
// firmware version.
std::optional<DeviceRecord> device_line(std::string_view l) {
  Scanner s(l);
  const std::string_view id = s.take_while(is_digit);
  if (id.size() < 5) return std::nullopt;
  Scanner rest(l.substr(5));
  if (rest.spaces() == 0 || !bracketed_number(rest)) return std::nullopt;
  const std::string_view model = rest.take_while(is_not_open_paren);
  if (model.empty() || !bracketed_number(rest)) return std::nullopt;
  const std::string_view manufacturer = rest.take_while(is_not_digit);
  if (manufacturer.empty() || rest.digits().empty() || rest.spaces() == 0) return std::nullopt;
  const std::string_view firmware = version(rest);
  if (firmware.empty()) return std::nullopt;
  DeviceRecord d;
  d.device_id = std::string(l.substr(0, 5));
  d.model = std::string(trim(model));
  d.manufacturer = std::string(trim(manufacturer));
  d.firmware = std::string(trim(firmware));
  set_port_type(d);
  return d;
}

// The first "Serial='<text>'" of the line whose quotes hold at least one character.
std::optional<std::string_view> quoted_serial(std::string_view l) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = l.find("Serial='", from);
    if (at == npos) return std::nullopt;
    const std::size_t open = at + 8;
    const std::size_t close = l.find('\'', open);
    if (close == npos) return std::nullopt;  // no later occurrence can close either
    if (close > open) return l.substr(open, close - open);
    from = at + 1;
  }
}

// The key a component name is filed under, by the first test it passes.
std::optional<std::string_view> component_key(std::string_view name) {
  if (name.find("Link") != npos) return "Link";
  if (name.find("Scalar") != npos || name.find("Scaler") != npos) return "Scaler";
  if (name.find("Boot") != npos) return "Boot";
  if (name.find("Kernel") != npos) return "Kernel";
  if (name.find("App") != npos) return "App";
  return std::nullopt;
}

// An indented component line "   (1)DXLink Tx Link(0) 1  v1.0.10" on the untrimmed line.
void component_line(std::string_view raw, DeviceRecord& d) {
  Scanner s(raw);
  if (s.spaces() == 0 || !bracketed_number(s)) return;
  const std::string_view name = s.take_while(is_not_open_paren);
  if (name.empty() || !bracketed_number(s) || s.spaces() == 0) return;
  if (s.digits().empty() || s.spaces() == 0) return;
  const std::string_view v = version(s);
  if (v.empty()) return;
  if (const auto key = component_key(trim(name))) d.sub_versions.set(*key, std::string(trim(v)));
}

class MasterParser {
 public:
  void line(std::string_view raw, std::int64_t n);
  // Appends the device still being read.
  void flush_device() {
    if (current_) data.devices.push_back(std::move(*current_));
    current_.reset();
  }
  MasterData data;

 private:
  bool list_open_ = false;
  std::optional<DeviceRecord> current_;
};

void MasterParser::line(std::string_view raw, std::int64_t n) {
  const std::string_view l = trim(raw);
  if (!data.device_name) {
    Scanner s(l);
    if (!s.digits().empty() && s.spaces() > 0 && s.literal("Name is") && s.spaces() > 0 &&
        !s.at_end())
      data.device_name = std::string(trim(s.rest()));
  }
  if (l == ">sd" || l == "Show Device") {
    list_open_ = true;
    data.devices_line = n;
    return;
  }
  if (!list_open_) return;
  if (l.starts_with(">")) {
    list_open_ = false;
    flush_device();
    return;
  }
  if (auto d = device_line(l)) {
    flush_device();
    current_ = std::move(d);
    return;
  }
  if (!current_) return;
  if (const auto serial = quoted_serial(l)) {
    const std::string_view text = trim(*serial);
    if (!text.empty() && text != "N/A") current_->serial = std::string(text);
  }
  if (l.starts_with("Physical Address=") && l.size() > 17)
    current_->address = std::string(trim(l.substr(17)));
  component_line(raw, *current_);
}

}  // namespace

MasterData parse_master_output(const std::filesystem::path& dgx_dir) {
  try {
    std::error_code ec;
    // A link that leads outside the log folder is not followed: unreadable, like a file that
    // cannot be opened.
    const std::filesystem::path path = path_within(dgx_dir, kMasterOutputFile, ec);
    if (ec || !std::filesystem::exists(path, ec)) return MasterData{};
    MasterParser parser;
    for_each_decoded_line(path,
                          [&](std::string_view line, std::int64_t n) { parser.line(line, n); });
    parser.flush_device();
    return std::move(parser.data);
  } catch (const std::system_error&) {
    // The capture cannot be opened or read: nothing known from it.
    return MasterData{};
  }
}

}  // namespace quorvane
