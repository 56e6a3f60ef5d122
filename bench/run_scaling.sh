#!/usr/bin/env bash
# Scaling check: the whole run over logs that name ever more distinct keys must take time
# linear in their number. Each case is a log folder with n distinct keys and one with 4n;
# the run over 4n may take at most 4.5 times as long as the run over n.
#
# Cases (n = QUORVANE_SCALING_N, default 100000):
#   boards  one board fault line per board: BCPU{i}, i < n
#   mixed   n lines, each naming new keys of its own kind: boards (faults, I2C, detection,
#           firmware, status and RX checks), EDID ports and outputs, error texts, VIC ports
#   files   n/40 log files of 40 lines each, every file a session of its own
#
# Builds nothing: it expects build/bin/quorvane-cli from `make build`. Every run is pinned to
# one core and repeated (QUORVANE_SCALING_RUNS, default 5); the run with the least CPU time
# (user + system) counts, and its wall time is shown beside it. CPU time is the measure: on a
# shared machine the wall time mostly tells what else runs, and writing the large pages of the
# 4n case waits on the disk. Exit status 1 when a case's CPU ratio exceeds the limit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${QUORVANE_CLI:-$root/build/bin/quorvane-cli}
n=${QUORVANE_SCALING_N:-100000}
runs=${QUORVANE_SCALING_RUNS:-5}
work=${QUORVANE_SCALING_DIR:-$root/build/scaling}
limit=4.5

# shellcheck source=bench/checks.sh
. "$root/bench/checks.sh"
[ -x "$cli" ] || die "$cli not found or not executable; run 'make build' or set QUORVANE_CLI"
need_positive QUORVANE_SCALING_N "$n"
need_positive QUORVANE_SCALING_RUNS "$runs"

pin=(taskset -c 0)
command -v taskset >/dev/null 2>&1 || pin=()

# make_case CASE COUNT DIR: writes the case's log folder.
make_case() {
  rm -rf "$3"
  mkdir -p "$3"
  python3 - "$1" "$2" "$3" <<'PY'
import sys
kind, count, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def stamp(i):
    return f"2024-05-01T{(i // 3600) % 24:02d}:{(i // 60) % 60:02d}:{i % 60:02d}.000"

mixed = [
    "ERROR BcpuMgr: BCPU{i}: board fault condition, reason {i}",
    "INFO I2cDrv: BCPU{i}: I2C read failed #1/3",
    "INFO BcpuMgr: B{i}: Board detected",
    "INFO BcpuMgr: BCPU{i}: Video Input Board v1.{i}.3",
    "WARN Mgr: BCPU{i}: Status fetch failed",
    "WARN Mgr: BCPU{i} Board RX check failed status: 0x{i:x}",
    "WARN Edid: BCPU{i}: EDID cleared on port {i}",
    "WARN Edid: Output {i} failed to get EDID",
    "ERROR Mgr: distinct error number {i}",
    "WARN Mgr: Unable to parse VIC on port {i}",
]
if kind == "boards":
    with open(f"{folder}/x.log", "w") as f:
        for i in range(count):
            f.write(f"{stamp(i % 60)} ERROR BcpuMgr: BCPU{i}: board fault condition, reason 17\n")
elif kind == "mixed":
    with open(f"{folder}/x.log", "w") as f:
        for i in range(count):
            f.write(f"{stamp(i)} " + mixed[i % len(mixed)].format(i=i) + "\n")
elif kind == "files":
    for k in range(count // 40):
        with open(f"{folder}/{k:07d}.log", "w") as f:
            f.write(f"{stamp(k)} INFO Boot: MCPU 1.2.{k} starting up\n")
            f.write(f"{stamp(k)} INFO Boot: Reset reason: software reset\n")
            for i in range(38):
                f.write(f"{stamp(k)} ERROR I2cDrv: BCPU{i}: I2C error on bus\n")
PY
}

# time_run DIR: wall and CPU seconds of the run with the least CPU time, as "wall cpu".
time_run() {
  local best="" i out
  for ((i = 1; i <= runs; i++)); do
    out=$( { /usr/bin/time -f '%e %U %S' "${pin[@]}" "$cli" --no-browser "$1" >/dev/null; } 2>&1 |
      tail -n 1)
    best=$(awk -v o="$out" -v b="$best" 'BEGIN {
      split(o, t, " "); w = t[1]; c = t[2] + t[3]
      if (b == "") { print w, c; exit }
      split(b, u, " "); if (c < u[2]) print w, c; else print b }')
  done
  echo "$best"
}

status=0
printf '%-7s %9s %9s %9s %9s %9s %7s\n' case n cpu_s wall_s "4n cpu" "4n wall" ratio
for kind in boards mixed files; do
  make_case "$kind" "$n" "$work/$kind-1"
  make_case "$kind" $((4 * n)) "$work/$kind-4"
  read -r w1 c1 < <(time_run "$work/$kind-1")
  read -r w4 c4 < <(time_run "$work/$kind-4")
  line=$(awk -v k="$kind" -v n="$n" -v w1="$w1" -v c1="$c1" -v w4="$w4" -v c4="$c4" -v lim="$limit" \
    'BEGIN { r = c4 / c1; printf "%-7s %9d %9.2f %9.2f %9.2f %9.2f %7.2f %s\n", k, n, c1, w1, c4, w4,
      r, (r <= lim ? "ok" : "TOO SLOW") }')
  echo "$line"
  case $line in *"TOO SLOW") status=1 ;; esac
  rm -rf "$work/$kind-1" "$work/$kind-4"
done
echo "limit: 4n in at most ${limit}x the CPU time of n (least CPU time of $runs pinned runs)"
exit $status
