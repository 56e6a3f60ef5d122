# The corpus the whole-run benchmarks time, shared by run_whole.sh and run_windows.sh: the
# shellcheck shell=bash
# generator's fleet of four switchers (seed 1) at a given scale, kept where the caller says and
# reused while its marker matches the generator and the settings. Sourced, not run.

bench_generator=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/gen_sample_fleet.py

# sample_fleet DIR SWITCHERS SCALE SEED: the generator's fleet, reused when its marker matches.
sample_fleet() {
  local dir=$1 switchers=$2 fleet_scale=$3 seed=$4 digest
  digest=$(sha256sum "$bench_generator" | cut -d' ' -f1)
  if [ -f "$dir/.quorvane-sample-fleet" ] &&
    grep -qx "generator-sha256: $digest" "$dir/.quorvane-sample-fleet" &&
    grep -qx "switchers: $switchers" "$dir/.quorvane-sample-fleet" &&
    grep -qx "scale: $fleet_scale" "$dir/.quorvane-sample-fleet" &&
    grep -qx "seed: $seed" "$dir/.quorvane-sample-fleet" &&
    grep -qx "state: complete" "$dir/.quorvane-sample-fleet"; then
    return
  fi
  echo "Generating $dir ($switchers switchers, scale $fleet_scale)..."
  python3 "$bench_generator" "$dir" --switchers "$switchers" --scale "$fleet_scale" --seed "$seed" >/dev/null
}

# normal_scale SCALE: the scale as the generator writes it into its marker (135, 67.5); fails
# when it is not a number.
normal_scale() {
  python3 -c 'import sys; print(format(float(sys.argv[1]), "g"))' "$1"
}

# bench_corpus DIR SCALE: the corpus (or, at half the scale, the half corpus).
bench_corpus() {
  sample_fleet "$1" 4 "$2" 1
}

# log_files DIR: the .log files a run reads, NUL-separated in a fixed order; the switchers'
# live tails are left out, as the analysis leaves them out.
log_files() {
  find "$1" -type f -name '*.log' ! -name 'ActiveLogtail.log' -print0 | LC_ALL=C sort -z
}

# sample_threads COMMAND...: runs the command with its output discarded, reading the scheduler's
# account of each of its threads (/proc/PID/task/TID/schedstat: nanoseconds on a CPU, waiting
# for one, and time slices) every 10 ms; leaves each thread's last account in thread_stats,
# keyed by thread id. Returns the command's status.
declare -A thread_stats=()
sample_threads() {
  local pid t k status=0
  thread_stats=()
  "$@" >/dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    for t in /proc/"$pid"/task/*; do
      k=${t##*/}
      thread_stats[$k]=$(cat "$t/schedstat" 2>/dev/null || echo "${thread_stats[$k]:-0 0 0}")
    done
    sleep 0.01
  done
  wait "$pid" || status=$?
  return "$status"
}

# one_folder DIR SCALE: one switcher's collection in one folder, many daily files: the dated
# logs of the generator's fleet of 21 switchers (seed 3) gathered into DIR/dgx-big (a name met
# twice gets a suffix), with the first switcher's console captures; about 15 MB per unit of
# scale (scale 40: about 600 MB in 79 files). Reused while its marker matches.
one_folder() {
  local dir=$1 fleet_scale=$2 digest
  digest=$(sha256sum "$bench_generator" | cut -d' ' -f1)
  if [ -f "$dir/done" ] && grep -qx "$digest $fleet_scale" "$dir/done"; then
    return
  fi
  rm -rf "$dir"
  mkdir -p "$dir/dgx-big"
  sample_fleet "$dir/fleet" 21 "$fleet_scale" 3
  python3 - "$dir/fleet" "$dir/dgx-big" <<'PY'
import os, re, shutil, sys
src, dst = sys.argv[1], sys.argv[2]
first = True
for sw in sorted(os.listdir(src)):
    d = os.path.join(src, sw)
    if not os.path.isdir(d):
        continue
    for name in sorted(os.listdir(d)):
        p = os.path.join(d, name)
        if re.fullmatch(r"\d{4}-\d\d-\d\d(_\d+)?\.log", name) and not name.startswith("2070"):
            target, k = name, 2
            while os.path.exists(os.path.join(dst, target)):
                target = name[:-4] + f"_{k}.log"
                k += 1
            os.rename(p, os.path.join(dst, target))
        elif first and name in ("DGX_SHELL_output.log", "MASTER_output.log", "LOCALINF.XML"):
            os.rename(p, os.path.join(dst, name))
    first = False
PY
  rm -rf "$dir/fleet"
  echo "$digest $fleet_scale" >"$dir/done"
}
