#!/usr/bin/env bash
# Whole-run benchmark: quorvane-cli over generated corpora, timed against `wc -l`, `gzip -1` and
# `pigz -1 -p 2` over the same .log files in the same run. All commands take turns, round
# after round, and the best time of each counts, so a burst of load elsewhere hits them alike.
#
# Builds nothing: it expects build/bin/quorvane-cli from `make build`.
#
# Figures:
#   - the corpus (about 560 MB, four switchers): wc -l, gzip -1 and the one-core run pinned to
#     CPU 0; pigz -1 -p 2 and the run on every core unpinned; peak memory of both runs against
#     1.5 x the largest page + 100 MB for each directory in flight;
#   - scaling: the same generator at half the scale, on every core and on one;
#   - many distinct boards: one directory of board faults of N and 2N distinct boards;
#   - a fleet of 200 small directories, on one thread and on every core;
#   - one directory of about 1 GB (the generator's single switcher at scale 700): peak memory
#     on every core and on one against the same bound.
#
# Environment:
#   QUORVANE_CLI           the binary to time (default build/bin/quorvane-cli)
#   QUORVANE_BENCH_DIR     where the corpora are kept (default build/bench); each is reused
#                          while its marker matches the generator and its settings
#   QUORVANE_BENCH_SCALE   generator --scale of the corpus (default 135, about 560 MB)
#   QUORVANE_BENCH_RUNS    rounds (default 3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/corpus.sh
. "$root/bench/corpus.sh"
cli=${QUORVANE_CLI:-$root/build/bin/quorvane-cli}
work=${QUORVANE_BENCH_DIR:-$root/build/bench}
work=${work%/}
scale=${QUORVANE_BENCH_SCALE:-135}
runs=${QUORVANE_BENCH_RUNS:-3}
min_bytes=$((500 * 1024 * 1024))

# shellcheck source=bench/checks.sh
. "$root/bench/checks.sh"

[ -x "$cli" ] || die "$cli not found or not executable; run 'make build' or set QUORVANE_CLI"
need_positive QUORVANE_BENCH_RUNS "$runs"
scale=$(normal_scale "$scale") ||
  die "QUORVANE_BENCH_SCALE must be a number"
half_scale=$(python3 -c 'import sys; print(format(float(sys.argv[1]) / 2, "g"))' "$scale")
need_tools taskset pigz gzip /usr/bin/time
mkdir -p "$work"

# ---- corpora --------------------------------------------------------------------------

# board_faults DIR BOARDS: one directory whose log holds ten fault cycles of each of BOARDS
# distinct boards, board after board, a fault every 7 seconds: twice the boards give twice the
# same kind of lines, findings and timeline.
board_faults() {
  local dir=$1 boards=$2
  [ -f "$dir/done-$boards-v2" ] && return
  rm -rf "$dir"
  mkdir -p "$dir/dgx-boards"
  python3 - "$dir/dgx-boards/2024-05-01.log" "$boards" <<'EOF'
import datetime
import sys
path, boards = sys.argv[1], int(sys.argv[2])
start = datetime.datetime(2024, 5, 1)
with open(path, "w") as f:
    f.write("2024-05-01T00:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n")
    t = 0
    for b in range(1, boards + 1):
        for cycle in range(10):
            t += 7
            stamp = (start + datetime.timedelta(seconds=t)).strftime("%Y-%m-%dT%H:%M:%S.000")
            f.write(f"{stamp} ERROR BcpuMgr: BCPU{b}: board fault condition, reason {cycle % 7}\n")
            f.write(f"{stamp} INFO BcpuMgr: BCPU{b}: board recovered\n")
EOF
  touch "$dir/done-$boards-v2"
}

corpus=$work/corpus
half=$work/corpus-half
fleet=$work/fleet200
one_gb=$work/one-gb
bench_corpus "$corpus" "$scale"
bench_corpus "$half" "$half_scale"
sample_fleet "$fleet" 200 1 2
sample_fleet "$one_gb" 1 700 3
board_faults "$work/boards-1" 5000
board_faults "$work/boards-2" 10000

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(log_files "$corpus")
bytes_of() { find "$1" -type f -name '*.log' -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }'; }
bytes=$(stat -c %s -- "${files[@]}" | awk '{ s += $1 } END { printf "%d", s }')
[ "$bytes" -ge "$min_bytes" ] || die "corpus holds $bytes bytes, less than $min_bytes; raise QUORVANE_BENCH_SCALE"

# Read everything once so that every timed run starts from the page cache.
cat "${files[@]}" "$half"/*/*.log "$fleet"/*/*.log "$work"/boards-*/*/*.log "$one_gb"/*/*.log >/dev/null

# ---- timing ---------------------------------------------------------------------------

declare -A best peak cpu
cli_status=0
# timed NAME COMMAND...: one run; keeps the shortest wall time with the share of a core it had
# (CPU time over wall time), and the highest peak memory.
timed() {
  local name=$1 t0 t1 rc=0
  shift
  t0=$(date +%s%N)
  /usr/bin/time -o "$work/time.out" -f '%M %P' "$@" >"$work/output.log" 2>&1 || rc=$?
  t1=$(date +%s%N)
  if [ "$rc" -ne 0 ]; then
    cli_status=$rc
    echo "Warning: $name exited with status $rc:" >&2
    tail -n 5 "$work/output.log" >&2
  fi
  local ns=$((t1 - t0)) kb share
  read -r kb share < <(tail -n 1 "$work/time.out")
  if [ -z "${best[$name]:-}" ] || [ "$ns" -lt "${best[$name]}" ]; then
    best[$name]=$ns
    cpu[$name]=${share%\%}
  fi
  if [ -z "${peak[$name]:-}" ] || [ "$kb" -gt "${peak[$name]}" ]; then peak[$name]=$kb; fi
}

one=(taskset -c 0)
q1=(env QUORVANE_THREADS=1 "${one[@]}" "$cli" --no-browser)
qall=(env -u QUORVANE_THREADS "$cli" --no-browser)
cores=$(nproc)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Timing, $runs rounds, $cores cores; load average before: $load_before"
for ((round = 1; round <= runs; round++)); do
  timed "wc -l" "${one[@]}" wc -l -- "${files[@]}"
  timed "gzip -1" "${one[@]}" gzip -1 -c -- "${files[@]}"
  timed "pigz -1 -p 2" pigz -1 -p 2 -c -- "${files[@]}"
  timed "quorvane, every core" "${qall[@]}" "$corpus"
  timed "quorvane, one core" "${q1[@]}" "$corpus"
  timed "half, every core" "${qall[@]}" "$half"
  timed "half, one core" "${q1[@]}" "$half"
  timed "boards N, one core" "${q1[@]}" "$work/boards-1"
  timed "boards 2N, one core" "${q1[@]}" "$work/boards-2"
  timed "fleet200, one core" env QUORVANE_THREADS=1 "$cli" --no-browser "$fleet"
  timed "fleet200, every core" "${qall[@]}" "$fleet"
  timed "1 GB, every core" "${qall[@]}" "$one_gb"
  timed "1 GB, one core" "${q1[@]}" "$one_gb"
  echo "  round $round done; load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# threads_of COMMAND...: one more run, sampling the scheduler's account of each of its threads:
# the time each spent on a CPU and waiting for one. On a loaded machine a run's wall time is
# mostly that waiting; the busiest thread's time on a CPU is what the run needs of a free
# machine, as long as its threads never wait for each other. Leaves the figures in
# thread_list (ms on a CPU of each thread), busiest_ns and waited_ns.
thread_list="" busiest_ns=0 waited_ns=0
threads_of() {
  local k on wait_ns rest
  sample_threads "$@" || true
  thread_list="" busiest_ns=0 waited_ns=0
  for k in "${!thread_stats[@]}"; do
    read -r on wait_ns rest <<<"${thread_stats[$k]}"
    [ "$on" -gt 5000000 ] || continue  # threads that did next to nothing
    thread_list="$thread_list $((on / 1000000))"
    [ "$on" -gt "$busiest_ns" ] && busiest_ns=$on
    waited_ns=$((waited_ns + wait_ns))
  done
}
# free_machine NAME ONE_THREAD_COMMAND -- EVERY_CORE_COMMAND: the threads' account of both
# runs, and the speed-up they give on a free machine.
free_machine() {
  local name=$1 one=() all=()
  shift
  while [ "$1" != "--" ]; do one+=("$1"); shift; done
  shift
  all=("$@")
  threads_of "${one[@]}"
  local one_ns=$busiest_ns
  threads_of "${all[@]}"
  echo "  $name on a free machine: one thread $(secs "$one_ns") s on a CPU; every core, threads" \
    "on a CPU (ms):$thread_list, busiest $(secs "$busiest_ns") s, $(secs "$waited_ns") s waiting" \
    "for a CPU in all: $(ratio "$one_ns" "$busiest_ns") x faster"
}

# ---- report ---------------------------------------------------------------------------

mbs() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.1f", b / 1e6 / (ns / 1e9) }'; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

largest_page=$(find "$corpus" -name analysis.html -printf '%s\n' | sort -n | tail -n 1)
one_gb_page=$(find "$one_gb" -name analysis.html -printf '%s\n' | sort -n | tail -n 1)
dirs=$(find "$corpus" -name analysis.html | wc -l)
in_flight=$((cores + 1 < dirs ? cores + 1 : dirs))
# bound DIRECTORIES [PAGE]: 1.5 x the page + 100 MB for each directory in flight, in MB.
bound() { awk -v p="${2:-$largest_page}" -v d="$1" 'BEGIN { printf "%.0f", d * (1.5 * p / 1e6 + 100) }'; }
mb_of() { awk -v k="$1" 'BEGIN { printf "%.0f", k * 1024 / 1e6 }'; }

echo
echo "Corpus: $corpus (${#files[@]} .log files, scale $scale), $bytes bytes; MB = 10^6 bytes"
echo "Load average: $load_before before, $load_after after, on $cores cores"
printf '%-22s %10s %10s %10s %8s\n' "command" "seconds" "MB/s" "peak MB" "CPU %"
for name in "wc -l" "gzip -1" "pigz -1 -p 2" "quorvane, every core" "quorvane, one core"; do
  printf '%-22s %10s %10s %10s %8s\n' "$name" "$(secs "${best[$name]}")" \
    "$(mbs "$bytes" "${best[$name]}")" "$(mb_of "${peak[$name]}")" "${cpu[$name]}"
done
echo
echo "every core / pigz -1 -p 2:   $(ratio "${best[pigz -1 -p 2]}" "${best[quorvane, every core]}") x throughput"
free_machine corpus env QUORVANE_THREADS=1 "$cli" --no-browser "$corpus" -- "${qall[@]}" "$corpus"
echo "one core / gzip -1:          $(ratio "${best[gzip -1]}" "${best[quorvane, one core]}") x throughput"
echo "largest page $(awk -v p="$largest_page" 'BEGIN { printf "%.1f", p / 1e6 }') MB; peak against 1.5 x page + 100 MB per directory in flight:"
echo "  every core: $(mb_of "${peak[quorvane, every core]}") MB, bound $(bound "$in_flight") MB ($in_flight in flight)"
echo "  one core:   $(mb_of "${peak[quorvane, one core]}") MB, bound $(bound 1) MB"
echo "1 GB directory ($(bytes_of "$one_gb") bytes, page $(awk -v p="$one_gb_page" 'BEGIN { printf "%.1f", p / 1e6 }') MB): peak every core $(mb_of "${peak[1 GB, every core]}") MB, one core $(mb_of "${peak[1 GB, one core]}") MB, bound $(bound 1 "$one_gb_page") MB; $(secs "${best[1 GB, every core]}") s and $(secs "${best[1 GB, one core]}") s"
echo "scaling, time of the corpus / time of half of it ($(bytes_of "$half") bytes):"
echo "  every core: $(ratio "${best[quorvane, every core]}" "${best[half, every core]}") x"
echo "  one core:   $(ratio "${best[quorvane, one core]}" "${best[half, one core]}") x"
echo "many distinct boards, time of 10,000 / time of 5,000 (one core): $(ratio "${best[boards 2N, one core]}" "${best[boards N, one core]}") x"
echo "fleet of 200 directories ($(bytes_of "$fleet") bytes): one core $(secs "${best[fleet200, one core]}") s (CPU ${cpu[fleet200, one core]} %), every core $(secs "${best[fleet200, every core]}") s (CPU ${cpu[fleet200, every core]} %): $(ratio "${best[fleet200, one core]}" "${best[fleet200, every core]}") x faster"
free_machine fleet env QUORVANE_THREADS=1 "$cli" --no-browser "$fleet" -- "${qall[@]}" "$fleet"
if [ "$cli_status" -ne 0 ]; then
  echo
  echo "Warning: a command failed (status $cli_status); see above."
fi
