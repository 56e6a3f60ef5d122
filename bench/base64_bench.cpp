// Base64 of compressed bytes, as the page embeds each compressed chunk of a log: into a string
// kept from chunk to chunk, so that the figure is the encoding's and not the allocator's.
// Figures: input bytes per second (bytes_per_second) for a chunk of 1 MiB and for short pieces
// (a compressed stream's trailer and small files).

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "report/base64.h"

namespace quorvane {
namespace {

std::string random_bytes(std::size_t n) {
  std::mt19937 rng(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

void BM_Base64(benchmark::State& state) {
  const std::string in = random_bytes(static_cast<std::size_t>(state.range(0)));
  std::string out;
  out.reserve(base64_length(in.size()));
  for (auto _ : state) {
    out.clear();
    append_base64(out, in);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.size()));
}

BENCHMARK(BM_Base64)->Arg(20)->Arg(1000)->Arg(1 << 20);

}  // namespace
}  // namespace quorvane
