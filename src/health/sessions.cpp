/*
 * Builds sessions from the boot, reset-reason and arming events, the per-file metadata and the
 * file list. A file that the metadata marks as holding a boot opens a session, and any other file
 * joins the session before it. Armings then mark their file's session. Each end reason comes from
 * the session's own arming, or else from the next session's reset reason; the last unarmed session
 * counts as still active.
 */
#include "health/sessions.h"

#include <cstddef>
#include <filesystem>
#include <unordered_set>

#include "core/platform.h"
#include "core/text.h"

namespace quorvane {
namespace {

std::string base_name(const std::string& path) {
  return platform::utf8_of(platform::path_from_utf8(path).filename());
}

// Logs without any boot line: one session over every file, ending with the logs.
Session session_without_boots(const std::vector<std::string>& names, const FileMetaMap& file_meta) {
  Session s;
  s.log_files = names;
  for (const auto& name : names) {
    const FileMeta* meta = file_meta.find(name);
    if (!meta) continue;
    // Takes the earliest first real time and the latest last real time over all files, not just
    // those of the first and last files.
    if (meta->first_real_ts &&
        (!s.first_real_timestamp || *meta->first_real_ts < *s.first_real_timestamp))
      s.first_real_timestamp = meta->first_real_ts;
    if (meta->last_real_ts &&
        (!s.last_real_timestamp || *meta->last_real_ts > *s.last_real_timestamp))
      s.last_real_timestamp = meta->last_real_ts;
  }
  s.end_reason = kEndOfLogs;
  return s;
}

}  // namespace

std::vector<Session> build_sessions(const std::vector<LogEvent>& events,
                                    const FileMetaMap& file_meta,
                                    const std::vector<std::string>& log_files) {
  std::vector<std::string> names;
  names.reserve(log_files.size());
  for (const auto& f : log_files) names.push_back(base_name(f));

  // A file with several boots is represented by its last one; a boot file's reset reason is
  // its first reset-reason line, wherever it stands in the file.
  OrderedMap<const LogEvent*> boot_of_file;
  OrderedMap<const LogEvent*> reset_of_file;
  std::vector<const LogEvent*> armings;
  for (const auto& ev : events) {
    switch (ev.event_type) {
      case EventType::boot:
        // set replaces the earlier entry, so each file ends up with its last boot line.
        boot_of_file.set(ev.filename(), &ev);
        break;
      case EventType::reset_reason:
        if (!reset_of_file.contains(ev.filename())) reset_of_file.set(ev.filename(), &ev);
        break;
      case EventType::reboot_armed:
        armings.push_back(&ev);
        break;
      default:
        break;
    }
  }
  // With no boot line anywhere, has_boot is never consulted and a single session takes every file.
  if (boot_of_file.empty()) return {session_without_boots(names, file_meta)};

  std::vector<Session> sessions;
  OrderedMap<std::size_t> session_of_file;
  for (const auto& name : names) {
    // An unreadable file has no metadata: no boot, no times.
    const FileMeta* meta = file_meta.find(name);
    const std::optional<Timestamp> first_real = meta ? meta->first_real_ts : std::nullopt;
    const std::optional<Timestamp> last_real = meta ? meta->last_real_ts : std::nullopt;

    // has_boot from the metadata, not the events, decides whether a file opens a session;
    // boot_of_file only supplies the boot's raw time and version, so a boot file without a boot
    // event still opens one with those fields empty.
    if (meta && meta->has_boot) {
      Session& s = sessions.emplace_back();
      if (const LogEvent* const* boot = boot_of_file.find(name)) {
        s.boot_timestamp_raw = (*boot)->timestamp;
        if (const auto v = (*boot)->text(Detail::mcpu_version)) s.mcpu_version = *v;
      }
      if (const LogEvent* const* reset = reset_of_file.find(name)) {
        if (const auto v = (*reset)->text(Detail::reason)) s.reset_reason = *v;
        s.reset_reason_source = (*reset)->source();
      }
      s.boot_timestamp_real = first_real;
      s.first_real_timestamp = first_real;
      s.last_real_timestamp = last_real;
    } else {
      // The logs may begin while the switcher was already running.
      if (sessions.empty()) sessions.emplace_back();
      Session& s = sessions.back();
      // The later file wins, whatever its times: files are in processing order.
      if (last_real) s.last_real_timestamp = last_real;
      // Only the first file with a real time sets the start: a boot file without real times
      // followed by B (10:00 to 10:05) and C (10:06 to 10:09) gives a session spanning 10:00 to
      // 10:09.
      if (first_real && !s.first_real_timestamp) s.first_real_timestamp = first_real;
    }
    sessions.back().log_files.push_back(name);
    session_of_file.set(name, sessions.size() - 1);
  }

  for (const LogEvent* arm : armings) {
    const std::size_t* i = session_of_file.find(arm->filename());
    // An arming in a file outside log_files belongs to no session and is skipped.
    if (!i) continue;
    Session& s = sessions[*i];
    // Only the first arming sets the type and the source; later armings just keep the flag set.
    if (!s.reboot_armed) {
      s.reboot_type = arm->text_or(Detail::detail, "");
      s.end_reason_source = arm->source();
    }
    s.reboot_armed = true;
  }

  for (std::size_t i = 0; i < sessions.size(); ++i) {
    Session& s = sessions[i];
    if (s.reboot_armed) {
      s.end_reason = kEndNxRebootMaster;
      continue;
    }
    // The last unarmed session met no later boot, so it may still be running.
    if (i + 1 == sessions.size()) {
      s.end_reason = kEndActive;
      continue;
    }
    // The next boot tells why this run ended.
    const Session& next = sessions[i + 1];
    // Every session after the first began with a boot file, so the boot line is looked up in its
    // first file.
    if (const LogEvent* const* boot = boot_of_file.find(next.log_files.front()))
      s.end_reason_source = (*boot)->source();
    // A reason containing "power" in any case counts as a power cycle, any other non-empty reason
    // as an unexpected reboot, and a missing or empty one as a restart; "Power-on reset", for
    // example, gives kEndAcPowerCycle.
    if (next.reset_reason && !next.reset_reason->empty())
      s.end_reason =
          contains_icase(*next.reset_reason, "power") ? kEndAcPowerCycle : kEndUnexpectedReboot;
    else
      s.end_reason = kEndRestart;
  }
  return sessions;
}

SystemInfo extract_system_info(const std::vector<LogEvent>& events) {
  SystemInfo info;
  // The names already listed: logs may name any number of boards.
  std::unordered_set<std::string> detected;
  for (const auto& ev : events) {
    switch (ev.event_type) {
      case EventType::boot: {
        const std::optional<std::string_view> version = ev.text(Detail::mcpu_version);
        if (version && !version->empty()) info.mcpu_version = *version;
        break;
      }
      case EventType::board_version:
        info.boards.set(ev.text_or(Detail::board, "?"),
                        {ev.text_or(Detail::description, ""), ev.text_or(Detail::version, "")});
        break;
      case EventType::board_detected: {
        std::string board = ev.text_or(Detail::board, "?");
        // insert reports true only for a name not seen before, which keeps the list free of
        // duplicates.
        if (detected.insert(board).second) info.detected_boards.push_back(std::move(board));
        break;
      }
      default:
        break;
    }
  }
  return info;
}

ObservationWindow observation_window(const std::vector<Session>& sessions) {
  ObservationWindow window;
  for (const Session& s : sessions) {
    if (s.first_real_timestamp && (!window.start || *s.first_real_timestamp < *window.start))
      window.start = s.first_real_timestamp;
    if (s.last_real_timestamp && (!window.end || *s.last_real_timestamp > *window.end))
      window.end = s.last_real_timestamp;
  }
  return window;
}

}  // namespace quorvane
