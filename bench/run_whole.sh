#!/usr/bin/env bash
# Whole-run benchmark: quorvane-cli over a generated corpus of at least 500 MiB, timed
# against `wc -l` and `gzip -1` over the same .log files in the same run. Every command is
# pinned to one core and run several times; the best time counts.
#
# Builds nothing: it expects build/bin/quorvane-cli from `make build`.
#
# Environment:
#   QUORVANE_CLI           the binary to time (default build/bin/quorvane-cli)
#   QUORVANE_BENCH_CORPUS  corpus folder (default build/bench-corpus); reused when its
#                          marker matches the generator and the settings below
#   QUORVANE_BENCH_SCALE   generator --scale (default 135, about 560 MB)
#   QUORVANE_BENCH_RUNS    runs of each command (default 3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${QUORVANE_CLI:-$root/build/bin/quorvane-cli}
corpus=${QUORVANE_BENCH_CORPUS:-$root/build/bench-corpus}
corpus=${corpus%/}
scale=${QUORVANE_BENCH_SCALE:-135}
runs=${QUORVANE_BENCH_RUNS:-3}
switchers=4
seed=1
min_bytes=$((500 * 1024 * 1024))
generator=$root/tools/gen_sample_fleet.py
marker=$corpus/.quorvane-sample-fleet
cli_log=$corpus.quorvane-output.log

die() {
  echo "run_whole.sh: $*" >&2
  exit 1
}

[ -x "$cli" ] || die "$cli not found or not executable; run 'make build' or set QUORVANE_CLI"
case $runs in '' | *[!0-9]* | 0) die "QUORVANE_BENCH_RUNS must be a positive number" ;; esac
scale=$(python3 -c 'import sys; print(format(float(sys.argv[1]), "g"))' "$scale") ||
  die "QUORVANE_BENCH_SCALE must be a number"

pin=(taskset -c 0)
if ! command -v taskset >/dev/null 2>&1; then
  echo "run_whole.sh: taskset not found; running without pinning to one core" >&2
  pin=()
fi

# ---- corpus ---------------------------------------------------------------------------

corpus_matches() {
  local digest
  digest=$(sha256sum "$generator" | cut -d' ' -f1)
  [ -f "$marker" ] &&
    grep -qx "generator-sha256: $digest" "$marker" &&
    grep -qx "switchers: $switchers" "$marker" &&
    grep -qx "scale: $scale" "$marker" &&
    grep -qx "seed: $seed" "$marker" &&
    grep -qx "state: complete" "$marker"
}

if corpus_matches; then
  echo "Reusing corpus $corpus"
else
  echo "Generating corpus $corpus (scale $scale)..."
  mkdir -p "$(dirname "$corpus")"
  python3 "$generator" "$corpus" --switchers "$switchers" --scale "$scale" --seed "$seed"
fi

files=()
while IFS= read -r -d '' f; do
  files+=("$f")
done < <(find "$corpus" -type f -name '*.log' -print0 | LC_ALL=C sort -z)
[ ${#files[@]} -gt 0 ] || die "no .log files in $corpus"

bytes=$(stat -c %s -- "${files[@]}" | awk '{ s += $1 } END { printf "%d", s }')
if [ "$bytes" -lt "$min_bytes" ]; then
  die "corpus holds $bytes bytes, less than $min_bytes; raise QUORVANE_BENCH_SCALE"
fi

# Read everything once so that every timed run starts from the page cache.
cat -- "${files[@]}" >/dev/null

# ---- timing ---------------------------------------------------------------------------

best_ns=0
# best_of COMMAND...: runs COMMAND $runs times and leaves the shortest wall time in best_ns.
best_of() {
  local i t0 t1
  best_ns=0
  for ((i = 1; i <= runs; i++)); do
    t0=$(date +%s%N)
    "$@"
    t1=$(date +%s%N)
    if [ "$best_ns" -eq 0 ] || [ $((t1 - t0)) -lt "$best_ns" ]; then
      best_ns=$((t1 - t0))
    fi
  done
}

run_wc() {
  "${pin[@]}" wc -l -- "${files[@]}" >/dev/null
}

run_gzip() {
  "${pin[@]}" gzip -1 -c -- "${files[@]}" >/dev/null
}

cli_status=0
run_cli() {
  local rc=0
  "${pin[@]}" "$cli" --no-browser "$corpus" >"$cli_log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || cli_status=$rc
}

echo "Timing ${#files[@]} .log files, best of $runs runs each..."
best_of run_wc
wc_ns=$best_ns
best_of run_gzip
gzip_ns=$best_ns
best_of run_cli
cli_ns=$best_ns

# ---- report ---------------------------------------------------------------------------

row() {
  awk -v name="$1" -v b="$bytes" -v ns="$2" \
    'BEGIN { s = ns / 1e9; printf "%-14s %12d %10.3f %10.1f\n", name, b, s, b / 1e6 / s }'
}
percent() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b * 100 }'
}

echo
echo "Corpus: $corpus (${#files[@]} .log files, $switchers switchers, scale $scale)"
echo "Pinned to CPU 0: $([ ${#pin[@]} -gt 0 ] && echo yes || echo no); MB = 10^6 bytes"
printf '%-14s %12s %10s %10s\n' "command" "bytes" "seconds" "MB/s"
row "wc -l" "$wc_ns"
row "gzip -1" "$gzip_ns"
row "quorvane-cli" "$cli_ns"
echo
echo "quorvane/wc:   $(percent "$wc_ns" "$cli_ns") % (quorvane-cli throughput as a share of wc -l)"
echo "quorvane/gzip: $(percent "$gzip_ns" "$cli_ns") % (quorvane-cli throughput as a share of gzip -1)"
if [ "$cli_status" -ne 0 ]; then
  echo
  echo "Warning: quorvane-cli exited with status $cli_status; its output is in $cli_log:"
  tail -n 5 "$cli_log"
fi
