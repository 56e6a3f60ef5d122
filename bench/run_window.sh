#!/usr/bin/env bash
# Window benchmark: the same whole run in the window (build/bin/window_run on a virtual display)
# and on the command line (build/bin/quorvane-cli --no-browser), over the corpus of
# run_whole.sh, in the same run. Both are pinned to one core and timed as whole processes, wall
# time and CPU time; each runs several times, interleaved, and the best time counts. The window's
# own figures (press to done, longest event-loop gap) come from window_run.
#
# Builds nothing: it expects build/bin/quorvane-cli and build/bin/window_run from `make build`,
# and xvfb-run.
#
# Environment:
#   QUORVANE_BENCH_CORPUS  corpus folder (default build/bench-corpus); generated as by
#                          run_whole.sh when its marker is missing
#   QUORVANE_BENCH_RUNS    runs of each command (default 5)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=$root/build/bin/quorvane-cli
window=$root/build/bin/window_run
corpus=${QUORVANE_BENCH_CORPUS:-$root/build/bench-corpus}
corpus=${corpus%/}
runs=${QUORVANE_BENCH_RUNS:-5}

# shellcheck source=bench/checks.sh
. "$root/bench/checks.sh"

[ -x "$cli" ] || die "$cli not found; run 'make build'"
[ -x "$window" ] || die "$window not found; run 'make build'"
command -v xvfb-run >/dev/null 2>&1 || die "xvfb-run not found; run scripts/install-deps"
need_positive QUORVANE_BENCH_RUNS "$runs"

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
printf '#!/bin/sh\nexit 0\n' >"$fakebin/xdg-open"
chmod +x "$fakebin/xdg-open"
export PATH="$fakebin:$PATH" NO_AT_BRIDGE=1

# time_of COMMAND...: wall seconds and CPU seconds (user + system, children included) of one run.
time_of() {
  local TIMEFORMAT='%R %U %S' out
  out=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%s %.3f", $1, $2 + $3 }' <<<"$out"
}

window_out=$(mktemp)
trap 'rm -rf "$fakebin" "$window_out"' EXIT
run_cli() { "${pin[@]}" "$cli" --no-browser "$corpus"; }
# Only the program is pinned; the display server runs where it likes, as it would.
run_window() { xvfb-run -a -s "-screen 0 1280x1024x24" "${pin[@]}" "$window" "$corpus" >"$window_out"; }
run_display_only() { xvfb-run -a -s "-screen 0 1280x1024x24" true; }
# The window's fixed cost: starting, showing and closing it around a run over one log line.
tiny=$fakebin/tiny
mkdir -p "$tiny"
echo "2026-01-15T08:00:00.000 INFO Main: MCPU 1.2.3.4 starting up" >"$tiny/a.log"
run_window_tiny() { xvfb-run -a -s "-screen 0 1280x1024x24" "${pin[@]}" "$window" "$tiny"; }

# The two are interleaved, so a colleague's load on the machine falls on both alike; the best
# of each counts. The display server's own start-up is timed apart and taken off.
echo "Timing best of $runs interleaved runs each over $corpus..."
results=$(
  for ((i = 1; i <= runs; i++)); do
    echo "display $(time_of run_display_only)"
    echo "window-fixed $(time_of run_window_tiny)"
    echo "cli $(time_of run_cli)"
    echo "window $(time_of run_window)"
    echo "press-to-done $(awk '/^seconds/ { print $2 }' "$window_out") 0"
    echo "gap $(awk '/^longest_event_loop_gap_ms/ { print $2 }' "$window_out") 0"
  done
)
bytes=$(find "$corpus" -type f -name '*.log' -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
awk -v b="$bytes" '
  { if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2; if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3 }
  $1 == "gap" && $2 > worst_gap { worst_gap = $2 }
  END {
    w = wall["window"] - wall["display"]; c = cpu["window"] - cpu["display"]
    printf "corpus bytes        %d\n", b
    printf "                    wall s    CPU s\n"
    printf "quorvane-cli      %8.3f %8.3f\n", wall["cli"], cpu["cli"]
    printf "window            %8.3f %8.3f   (display start-up %.3f s wall, %.3f s CPU, taken off)\n", w, c, wall["display"], cpu["display"]
    printf "window / cli      %8.3f %8.3f\n", w / wall["cli"], c / cpu["cli"]
    fw = wall["window-fixed"] - wall["display"]; fc = cpu["window-fixed"] - cpu["display"]
    printf "of which the window program itself (start, show, close; one-line run): %.3f s wall, %.3f s CPU\n", fw, fc
    printf "in the window, press of the button to the end of the run: %.3f s (%.3f of the cli)\n", wall["press-to-done"], wall["press-to-done"] / wall["cli"]
    printf "longest the event loop went without a 5 ms timer tick: %.0f ms at best, %.0f ms at worst\n", wall["gap"], worst_gap
  }' <<<"$results"
