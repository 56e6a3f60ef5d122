#include "core/log_event.h"

#include <array>

namespace quorvane {
namespace {

constexpr std::array<std::string_view, kEventTypeCount> kNames = {
    "boot",
    "reset_reason",
    "reboot_armed",
    "reboot_executed",
    "reboot_waiting",
    "system_online",
    "system_offline",
    "telnet_opened",
    "telnet_closed",
    "i2c_failure",
    "i2c_error",
    "board_fault",
    "board_fail_operational",
    "board_recovery",
    "board_unavailable",
    "board_rebooting",
    "board_operational",
    "board_detected",
    "board_version",
    "edid_cleared",
    "edid_fetch_fail",
    "status_fetch_fail",
    "subsystem_suspended",
    "sd_card_error",
    "power_alarm",
    "board_rx_check_fail",
    "icsp_stack_failure",
    "vic_parse_fail",
    "transport_quality_error",
    "ping_timeout",
    "time_adjusted",
    "cfgvar_timeout",
    "config_error",
    "other_error",
    "other_warn",
};
static_assert(static_cast<std::size_t>(EventType::other_warn) + 1 == kEventTypeCount);

}  // namespace

std::string_view event_type_name(EventType type) {
  return kNames[static_cast<std::size_t>(type)];
}

std::optional<EventType> event_type_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<EventType>(i);
  return std::nullopt;
}

const std::string* detail_text(const Details& details, std::string_view key) {
  const DetailValue* v = details.find(key);
  return v ? std::get_if<std::string>(v) : nullptr;
}

bool LogEvent::log_collection() const {
  const DetailValue* v = details.find("log_collection");
  const bool* b = v ? std::get_if<bool>(v) : nullptr;
  return b && *b;
}

}  // namespace quorvane
