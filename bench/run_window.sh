#!/usr/bin/env bash
# Window benchmark: the same whole run in the window (build/bin/window_run on a virtual display)
# and on the command line (build/bin/quorvane-cli --no-browser), over the corpus of
# run_whole.sh, in the same run. Both are pinned to one core and timed as whole processes;
# each runs several times and the best time counts. The window's own figures (press to done,
# longest event-loop gap) come from window_run.
#
# Builds nothing: it expects build/bin/quorvane-cli and build/bin/window_run from `make build`,
# and xvfb-run.
#
# Environment:
#   QUORVANE_BENCH_CORPUS  corpus folder (default build/bench-corpus); generated as by
#                          run_whole.sh when its marker is missing
#   QUORVANE_BENCH_RUNS    runs of each command (default 3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=$root/build/bin/quorvane-cli
window=$root/build/bin/window_run
corpus=${QUORVANE_BENCH_CORPUS:-$root/build/bench-corpus}
corpus=${corpus%/}
runs=${QUORVANE_BENCH_RUNS:-3}

die() {
  echo "run_window.sh: $*" >&2
  exit 1
}

[ -x "$cli" ] || die "$cli not found; run 'make build'"
[ -x "$window" ] || die "$window not found; run 'make build'"
command -v xvfb-run >/dev/null 2>&1 || die "xvfb-run not found; run scripts/install-deps"
case $runs in '' | *[!0-9]* | 0) die "QUORVANE_BENCH_RUNS must be a positive number" ;; esac

if ! grep -qx "state: complete" "$corpus/.quorvane-sample-fleet" 2>/dev/null; then
  echo "Generating corpus $corpus..."
  mkdir -p "$(dirname "$corpus")"
  python3 "$root/tools/gen_sample_fleet.py" "$corpus" --switchers 4 --scale 135 --seed 1
fi
find "$corpus" -type f -name '*.log' -exec cat {} + >/dev/null

pin=(taskset -c 0)
command -v taskset >/dev/null 2>&1 || pin=()

# The browser the window opens at the end is a stand-in that does nothing.
fakebin=$(mktemp -d)
trap 'rm -rf "$fakebin"' EXIT
printf '#!/bin/sh\nexit 0\n' >"$fakebin/xdg-open"
chmod +x "$fakebin/xdg-open"
export PATH="$fakebin:$PATH" NO_AT_BRIDGE=1

best_ns=0
best_of() {
  local i t0 t1
  best_ns=0
  for ((i = 1; i <= runs; i++)); do
    t0=$(date +%s%N)
    "$@"
    t1=$(date +%s%N)
    if [ "$best_ns" -eq 0 ] || [ $((t1 - t0)) -lt "$best_ns" ]; then best_ns=$((t1 - t0)); fi
  done
}

window_out=$(mktemp)
run_cli() { "${pin[@]}" "$cli" --no-browser "$corpus" >/dev/null; }
# xvfb-run starts the display outside the timed part's pinning; only the program is pinned.
run_window() { xvfb-run -a -s "-screen 0 1280x1024x24" "${pin[@]}" "$window" "$corpus" >"$window_out"; }

# The display server's start-up is timed apart and taken off the window's time.
run_display_only() { xvfb-run -a -s "-screen 0 1280x1024x24" true; }

echo "Timing best of $runs runs each over $corpus..."
best_of run_display_only
display_ns=$best_ns
best_of run_cli
cli_ns=$best_ns
best_of run_window
window_ns=$((best_ns - display_ns))

bytes=$(find "$corpus" -type f -name '*.log' -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
awk -v b="$bytes" -v c="$cli_ns" -v w="$window_ns" -v d="$display_ns" 'BEGIN {
  printf "corpus bytes          %d\n", b
  printf "quorvane-cli          %.3f s\n", c / 1e9
  printf "window (process)      %.3f s   (display start-up of %.3f s taken off)\n", w / 1e9, d / 1e9
  printf "window / cli          %.3f\n", w / c
}'
echo "window_run's own figures (last run):"
sed 's/^/  /' "$window_out"
rm -f "$window_out"
