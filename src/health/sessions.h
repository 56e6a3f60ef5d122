// Operating sessions between boots, and the system's identity.
//
// A log directory spans several runs of the master CPU. build_sessions cuts the log files, in
// processing order, into one session per run, records how each run began and decides why it
// ended; extract_system_info gathers the MCPU firmware and the boards that reported themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/file_meta.h"
#include "core/log_event.h"
#include "core/ordered_map.h"
#include "core/source_ref.h"
#include "core/timestamp.h"

namespace quorvane {

// The six texts of Session::end_reason once build_sessions has decided it.
inline constexpr const char* kEndNxRebootMaster = "NX reboot master";
inline constexpr const char* kEndAcPowerCycle = "AC power cycle";
inline constexpr const char* kEndUnexpectedReboot = "Unexpected reboot";
inline constexpr const char* kEndRestart = "restart";
inline constexpr const char* kEndActive = "active / end of logs";
inline constexpr const char* kEndOfLogs = "end of logs";

// One run of the MCPU between boots. Every log file belongs to exactly one session.
struct Session {
  // Time of the boot line, on the switcher's clock at boot (often before it was set).
  std::optional<Timestamp> boot_timestamp_raw;
  // First real timestamp of the file that holds the boot line.
  std::optional<Timestamp> boot_timestamp_real;
  std::optional<std::string> mcpu_version;
  // Reason of the first reset-reason line of the boot file.
  std::optional<std::string> reset_reason;
  std::string end_reason = "unknown";
  // Base names of the session's log files, in processing order.
  std::vector<std::string> log_files;
  bool reboot_armed = false;
  // The detail of the session's first reboot_armed event.
  std::optional<std::string> reboot_type;
  std::optional<Timestamp> first_real_timestamp;
  std::optional<Timestamp> last_real_timestamp;
  std::optional<SourceRef> reset_reason_source;
  // The first arming line of an armed session, else the next session's boot line.
  std::optional<SourceRef> end_reason_source;

  bool operator==(const Session&) const = default;
};

// A board's firmware as its board_version event reported it.
struct BoardVersion {
  std::string description;
  std::string version;

  bool operator==(const BoardVersion&) const = default;
};

struct SystemInfo {
  // Version of the last boot that reported a non-empty one.
  std::optional<std::string> mcpu_version;
  // Board name -> its last reported firmware, in order of first appearance.
  OrderedMap<BoardVersion> boards;
  // Names from board_detected events, each once, in order of first appearance.
  std::vector<std::string> detected_boards;

  bool operator==(const SystemInfo&) const = default;
};

// Sessions in file order. `events` is the directory's event list (file order, then line
// order), `file_meta` the per-file metadata (has_boot, first_real_ts and last_real_ts are read;
// a file without an entry counts as one without boot and times), `log_files` the files in
// processing order (only their base names are used).
std::vector<Session> build_sessions(const std::vector<LogEvent>& events,
                                    const FileMetaMap& file_meta,
                                    const std::vector<std::string>& log_files);

SystemInfo extract_system_info(const std::vector<LogEvent>& events);

// The span the sessions' real times cover: the earliest first real timestamp and the latest
// last real timestamp among the sessions, each absent when no session has one.
struct ObservationWindow {
  std::optional<Timestamp> start;
  std::optional<Timestamp> end;
};
ObservationWindow observation_window(const std::vector<Session>& sessions);

}  // namespace quorvane
