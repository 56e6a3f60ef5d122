#!/usr/bin/env bash
# Runs the fuzz targets one after another, each a single process for a fixed time, starting
# from its seed corpus in tests/fuzz/corpus/<target>/. New inputs go to build-fuzz/corpus/,
# crash inputs to build-fuzz/artifacts/, each run's output to build-fuzz/logs/<target>.log.
#
#   tests/fuzz/run.sh [seconds per target] [target...]      (default 60 s, every target)
#
# Beside the libFuzzer targets, page_scripts (tests/fuzz/page_scripts_fuzz.mjs) runs the pages'
# own parsers in Node for the same time.
#
# A run fails on a crash, a sanitizer report, an input slower than 1 s or more than 2 GB of
# memory. Builds nothing: `make fuzz` builds the targets first.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
shift || true
build=$root/build-fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(log_line classify shell_output master_output port_labels line_reader log_text record
           time_reader escapers)
fi

mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
failed=()
printf '%-14s %10s %8s %8s %8s  %s\n' target runs execs/s cov ft result
for t in "${targets[@]}"; do
  [ "$t" = page_scripts ] && continue
  bin=$build/bin/fuzz_$t
  [ -x "$bin" ] || { echo "run.sh: $bin not built; run 'make fuzz'" >&2; exit 2; }
  mkdir -p "$build/corpus/$t"
  log=$build/logs/$t.log
  "$bin" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" \
    >"$log" 2>&1
  status=$?
  runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
  speed=$(awk '/stat::average_exec_per_sec/ { print $2 }' "$log")
  cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 | awk '{ print $2 }')
  ft=$(grep -Eo 'ft: [0-9]+' "$log" | tail -1 | awk '{ print $2 }')
  result=ok
  if [ $status -ne 0 ]; then
    result="FAILED (status $status, see $log)"
    failed+=("$t")
  fi
  printf '%-14s %10s %8s %8s %8s  %s\n' "$t" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
# The pages' own parsers (the report's address, the summary's CSV cells) in Node, when no
# target list was given or it names page_scripts.
if [ $# -eq 0 ] || [[ " ${targets[*]} " == *" page_scripts "* ]]; then
  log=$build/logs/page_scripts.log
  node "$root/tests/fuzz/page_scripts_fuzz.mjs" "$seconds" "$build/artifacts" >"$log" 2>&1
  status=$?
  runs=$(grep -Eo '[0-9]+ runs' "$log" | awk '{ print $1 }')
  result=ok
  if [ $status -ne 0 ]; then
    result="FAILED (status $status, see $log)"
    failed+=(page_scripts)
  fi
  printf '%-14s %10s %8s %8s %8s  %s\n' page_scripts "${runs:-?}" - - - "$result"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "run.sh: failed: ${failed[*]}" >&2
  exit 1
fi
