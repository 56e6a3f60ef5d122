// What the per-line benchmarks share: the loop that classifies every line of a set afresh in
// each iteration, and the figures they report (lines and bytes per second, and the time per
// line, shown with an SI prefix: n for nanoseconds).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/log_event.h"

namespace quorvane {

// texts: the lines of one iteration, each with a size() counted as its bytes.
template <typename Texts, typename Size>
void set_line_counters(benchmark::State& state, const Texts& texts, Size size) {
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += size(t);
  const auto iterations = static_cast<std::int64_t>(state.iterations());
  state.SetItemsProcessed(iterations * static_cast<std::int64_t>(texts.size()));
  state.SetBytesProcessed(iterations * static_cast<std::int64_t>(bytes));
  state.counters["time_per_line"] = benchmark::Counter(
      static_cast<double>(texts.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each iteration starts with no events and an arena of its own, then calls
// each_line(out, arena, line, n) for every line in order (n counts from 1).
template <typename Texts, typename EachLine>
std::vector<LogEvent> classify_every_line(benchmark::State& state, const Texts& texts,
                                          EachLine each_line) {
  std::vector<LogEvent> out;
  out.reserve(texts.size());
  for (auto _ : state) {
    out.clear();
    EventArena arena;
    std::int64_t n = 0;
    for (const auto& t : texts) each_line(out, arena, t, ++n);
    benchmark::DoNotOptimize(out.data());
  }
  return out;
}

}  // namespace quorvane
