#!/usr/bin/env bash
# Summary-mode benchmark: `quorvane-cli --summary` over 10,000 stored analysis records, timed
# against `jq -s length` reading the same files in the same run. Both are pinned to one core,
# both include finding the files, and each runs several times; the best time counts.
#
# Builds nothing: it expects build/bin/quorvane-cli from `make build`.
#
# Environment:
#   QUORVANE_CLI                   the binary to time (default build/bin/quorvane-cli)
#   QUORVANE_BENCH_RECORDS         records folder (default build/bench-records); reused when
#                                  its marker matches the generator and the count
#   QUORVANE_BENCH_RECORD_COUNT    records to generate (default 10000)
#   QUORVANE_BENCH_RUNS            runs of each command (default 3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${QUORVANE_CLI:-$root/build/bin/quorvane-cli}
records=${QUORVANE_BENCH_RECORDS:-$root/build/bench-records}
records=${records%/}
count=${QUORVANE_BENCH_RECORD_COUNT:-10000}
runs=${QUORVANE_BENCH_RUNS:-3}
generator=$root/bench/gen_records.py
marker=$records/.quorvane-bench-records
cli_log=$records.quorvane-output.log

# shellcheck source=bench/checks.sh
. "$root/bench/checks.sh"

[ -x "$cli" ] || die "$cli not found or not executable; run 'make build' or set QUORVANE_CLI"
need_tools jq
need_positive QUORVANE_BENCH_RUNS "$runs"
need_positive QUORVANE_BENCH_RECORD_COUNT "$count"

pin=(taskset -c 0)
if ! command -v taskset >/dev/null 2>&1; then
  echo "run_summary.sh: taskset not found; running without pinning to one core" >&2
  pin=()
fi

# ---- records --------------------------------------------------------------------------

digest=$(sha256sum "$generator" | cut -d' ' -f1)
if [ -f "$marker" ] && grep -qx "generator-sha256: $digest" "$marker" &&
  grep -qx "count: $count" "$marker"; then
  echo "Reusing records $records"
else
  echo "Generating $count records in $records..."
  rm -rf "$records"
  mkdir -p "$records"
  python3 "$generator" "$records" --count "$count"
  printf 'generator-sha256: %s\ncount: %s\n' "$digest" "$count" >"$marker"
fi

bytes=$(find "$records" -name analysis.json -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
files=$(find "$records" -name analysis.json -type f | wc -l)
# Read everything once so that every timed run starts from the page cache.
find "$records" -name analysis.json -type f -print0 | xargs -0 cat >/dev/null

# ---- timing ---------------------------------------------------------------------------

best_ns=0
best_cpu=0
# best_of COMMAND...: runs COMMAND $runs times; leaves the shortest wall time in best_ns and
# the CPU seconds (user + system) of that run in best_cpu.
best_of() {
  local i t0 t1 before after
  best_ns=0
  for ((i = 1; i <= runs; i++)); do
    before=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
    t0=$(date +%s%N)
    "$@"
    t1=$(date +%s%N)
    after=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
    if [ "$best_ns" -eq 0 ] || [ $((t1 - t0)) -lt "$best_ns" ]; then
      best_ns=$((t1 - t0))
      best_cpu=$(awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')
    fi
  done
}

run_jq() {
  find "$records" -name analysis.json -type f -print0 | "${pin[@]}" xargs -0 jq -s length >/dev/null
}

cli_status=0
run_cli() {
  local rc=0
  "${pin[@]}" "$cli" --summary --no-browser "$records" >"$cli_log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || cli_status=$rc
}

echo "Timing $files records, best of $runs runs each..."
best_of run_jq
jq_ns=$best_ns
jq_cpu=$best_cpu
best_of run_cli
cli_ns=$best_ns
cli_cpu=$best_cpu

# ---- report ---------------------------------------------------------------------------

row() {
  awk -v name="$1" -v b="$bytes" -v ns="$2" -v cpu="$3" \
    'BEGIN { s = ns / 1e9; printf "%-22s %12d %10.3f %10.2f %10.1f\n", name, b, s, cpu, b / 1e6 / s }'
}

page=$records/summary.html
echo
echo "Records: $records ($files files, $bytes bytes)"
echo "Pinned to CPU 0: $([ ${#pin[@]} -gt 0 ] && echo yes || echo no); MB = 10^6 bytes"
printf '%-22s %12s %10s %10s %10s\n' "command" "bytes" "seconds" "cpu s" "MB/s"
row "jq -s length" "$jq_ns" "$jq_cpu"
row "quorvane-cli --summary" "$cli_ns" "$cli_cpu"
echo
echo "quorvane/jq: $(awk -v a="$jq_ns" -v b="$cli_ns" 'BEGIN { printf "%.2f", a / b }')x jq's speed"
[ -f "$page" ] && echo "Page: $(stat -c %s "$page") bytes, $(grep -o 'class="system-detail"' "$page" | wc -l) systems"
if [ "$cli_status" -ne 0 ]; then
  echo
  echo "Warning: quorvane-cli exited with status $cli_status; its output is in $cli_log:"
  tail -n 5 "$cli_log"
fi
