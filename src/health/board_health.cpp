#include "health/board_health.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

#include "core/text.h"

namespace quorvane {
namespace {

// The event's board name ("BCPU" + its number), or empty when it names no BCPU.
std::string board_name(const LogEvent& ev) {
  const std::optional<std::string_view> bcpu = ev.text(Detail::bcpu);
  if (!bcpu || *bcpu == "?") return {};
  return "BCPU" + std::string(*bcpu);
}

// "BCPU" + the digits that immediately follow it at the start of a board name; empty for
// any other name (front panels and the like carry no BCPU record).
std::string bcpu_board_of_version(const std::string& board) {
  constexpr std::string_view prefix = "BCPU";
  if (board.compare(0, prefix.size(), prefix) != 0) return {};
  std::size_t end = prefix.size();
  while (end < board.size() && is_digit(board[end])) ++end;
  if (end == prefix.size()) return {};
  return board.substr(0, end);
}

BCPUHealth& record_of(OrderedMap<BCPUHealth>& boards, const std::string& name) {
  if (BCPUHealth* h = boards.find(name)) return *h;
  BCPUHealth& h = boards[name];
  h.name = name;
  return h;
}

// Bursts of I2C events: a burst is anchored at its first event and takes every event up to
// and including 2 seconds after it, however close the events lie to each other.
std::int64_t count_bursts(std::vector<Timestamp> times) {
  std::sort(times.begin(), times.end());
  std::int64_t bursts = 0;
  Timestamp start{};
  for (const Timestamp t : times) {
    if (bursts == 0 || seconds_between(t, start) > 2.0) {
      ++bursts;
      start = t;
    }
  }
  return bursts;
}

}  // namespace

OrderedMap<BCPUHealth> analyze_bcpu_health(const std::vector<LogEvent>& events) {
  OrderedMap<BCPUHealth> boards;
  OrderedMap<std::vector<Timestamp>> i2c_times;
  for (const auto& ev : events) {
    if (ev.event_type == EventType::board_version) {
      const std::string name = bcpu_board_of_version(ev.text_or(Detail::board, ""));
      if (name.empty()) continue;
      BCPUHealth& h = record_of(boards, name);
      h.board_type = ev.text_or(Detail::description, "");
      h.firmware_version = ev.text_or(Detail::version, "");
      continue;
    }
    switch (ev.event_type) {
      case EventType::i2c_failure:
      case EventType::i2c_error:
      case EventType::board_fault:
      case EventType::board_recovery:
      case EventType::board_unavailable:
      case EventType::status_fetch_fail:
      case EventType::board_rx_check_fail:
        break;
      default:
        continue;
    }
    const std::string name = board_name(ev);
    if (name.empty()) continue;
    const bool i2c =
        ev.event_type == EventType::i2c_failure || ev.event_type == EventType::i2c_error;
    // Noise the log collection provoked touches no board.
    if (i2c && ev.log_collection()) continue;

    BCPUHealth& h = record_of(boards, name);
    switch (ev.event_type) {
      case EventType::i2c_failure:
      case EventType::i2c_error:
        i2c_times[name].push_back(ev.timestamp);
        h.i2c_failure_sources.push_back(ev.source());
        break;
      case EventType::board_fault:
        ++h.board_faults;
        ++h.fault_reasons[ev.text_or(Detail::reason, "?")];
        h.fault_sources.push_back(ev.source());
        if (is_real_timestamp(ev.timestamp)) h.fault_timestamps.push_back(ev.timestamp);
        break;
      case EventType::board_recovery:
        ++h.recoveries;
        break;
      case EventType::board_unavailable:
        ++h.unavailable_count;
        break;
      case EventType::status_fetch_fail:
        ++h.status_fetch_failures;
        break;
      case EventType::board_rx_check_fail:
        ++h.rx_check_failures;
        h.rx_check_sources.push_back(ev.source());
        break;
      default:
        break;
    }
  }
  for (auto& [name, times] : i2c_times)
    boards.find(name)->i2c_failure_events = count_bursts(std::move(times));
  return boards;
}

EdidAnalysis analyze_edid(const std::vector<LogEvent>& events) {
  EdidAnalysis result;
  // Per pair, parallel to result.counts.
  std::vector<std::vector<SourceRef>> sources;
  std::vector<std::vector<Timestamp>> real_times;
  std::vector<std::size_t> real_order;  // pairs in the order of their first real time
  std::map<std::pair<std::string, std::string>, std::size_t> index;

  for (const auto& ev : events) {
    if (ev.event_type == EventType::edid_cleared) {
      std::string bcpu = ev.text_or(Detail::bcpu, "?");
      std::string port = ev.text_or(Detail::port, "?");
      auto [it, added] = index.try_emplace({bcpu, port}, result.counts.size());
      if (added) {
        result.counts.push_back({std::move(bcpu), std::move(port), 0});
        sources.emplace_back();
        real_times.emplace_back();
      }
      const std::size_t i = it->second;
      ++result.counts[i].count;
      sources[i].push_back(ev.source());
      if (is_real_timestamp(ev.timestamp)) {
        if (real_times[i].empty()) real_order.push_back(i);
        real_times[i].push_back(ev.timestamp);
      }
    } else if (ev.event_type == EventType::edid_fetch_fail) {
      const std::string output = ev.text_or(Detail::output, "?");
      ++result.fetch_fails[output];
      result.fetch_sources[output].push_back(ev.source());
    }
  }

  // A storm: at least 10 real times, at least 50 gaps under a minute, and a median short gap
  // (the upper middle for an even count) under 10 seconds. Pre-sync times take no part: their
  // gaps say nothing about wall-clock rates.
  for (const std::size_t i : real_order) {
    std::vector<Timestamp>& times = real_times[i];
    if (times.size() < 10) continue;
    std::sort(times.begin(), times.end());
    std::vector<double> gaps;
    for (std::size_t k = 1; k < times.size(); ++k) {
      const double gap = seconds_between(times[k], times[k - 1]);
      if (gap < 60.0) gaps.push_back(gap);
    }
    if (gaps.size() < 50) continue;
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    if (median < 10.0) {
      const EdidPairCount& pair = result.counts[i];
      result.storms.push_back({pair.bcpu, pair.port, pair.count, median, sources[i]});
    }
  }
  return result;
}

}  // namespace quorvane
