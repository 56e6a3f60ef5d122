// LogEvent: one classified event of a log line, and the event-type vocabulary.
//
// Every analysis after classification reads log content only through the event type and the
// details map; the raw message travels along for display and counting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/ordered_map.h"
#include "core/timestamp.h"

namespace quorvane {

enum class EventType : std::uint8_t {
  boot,
  reset_reason,
  reboot_armed,
  reboot_executed,
  reboot_waiting,
  system_online,
  system_offline,
  telnet_opened,
  telnet_closed,
  i2c_failure,
  i2c_error,
  board_fault,
  board_fail_operational,
  board_recovery,
  board_unavailable,
  board_rebooting,
  board_operational,
  board_detected,
  board_version,
  edid_cleared,
  edid_fetch_fail,
  status_fetch_fail,
  subsystem_suspended,
  sd_card_error,
  power_alarm,
  board_rx_check_fail,
  icsp_stack_failure,
  vic_parse_fail,
  transport_quality_error,
  ping_timeout,
  time_adjusted,
  cfgvar_timeout,
  config_error,
  other_error,
  other_warn,
};

inline constexpr std::size_t kEventTypeCount = 35;

// The output text of an event type ("board_fault").
std::string_view event_type_name(EventType type);
// The event type of an output text; absent for a text outside the vocabulary.
std::optional<EventType> event_type_from_name(std::string_view name);

// A detail value: text, whole number (`seconds` of time_adjusted) or flag (`log_collection`).
using DetailValue = std::variant<std::string, std::int64_t, bool>;
using Details = OrderedMap<DetailValue>;

// The text of a detail, or nullptr when the key is missing or holds no text.
const std::string* detail_text(const Details& details, std::string_view key);

struct LogEvent {
  Timestamp timestamp;
  std::string level;
  std::string module;
  std::string message;
  EventType event_type{};
  Details details;
  std::string filename;
  std::int64_t line_num = 0;

  // The text of a detail, or nullptr when the key is missing or holds no text.
  const std::string* text(std::string_view key) const { return detail_text(details, key); }
  // True when the log-collection filter marked this event.
  bool log_collection() const;
};

}  // namespace quorvane
