#!/usr/bin/env bash
# Windows build under Wine against the Linux build: the whole run over the corpus of
# run_whole.sh (bench/corpus.sh: four switchers, --scale 135, seed 1, about 560 MB), both
# programs and `pigz -1 -p 2` over the same .log files taking turns in every round, so a burst
# of load elsewhere hits them alike. The best wall time of each counts.
#
# Builds nothing: it expects build/bin/quorvane-cli (`cmake --build --preset default`) and
# build-windows/bin/quorvane-cli.exe with its runner build-windows/quorvane-wine
# (`cmake --build --preset windows`).
#
# Each round runs, in turn:
#   - the Linux program on every core (QUORVANE_THREADS unset);
#   - the Windows program under Wine on every core;
#   - the Linux program with QUORVANE_THREADS=1;
#   - the Windows program with QUORVANE_THREADS=1;
#   - `pigz -1 -p 2 -c` over the corpus's .log files, the reference tool;
#   - the Windows program's `--version` under Wine: what starting a Windows process costs.
# None is pinned to a core: the Wine runs depend on the wineserver, a process of its own that
# runs wherever the system puts it.
#
# Every run starts from the corpus without outputs: whatever a run writes into the corpus (its
# pages, records and fleet summary) is moved out into build/bench/windows-outputs/<run>/ right
# after it, so every run does the same work; a run that takes an input file away stops the
# benchmark. After the last round the outputs of the last run of each program are compared,
# the same files from both: the pages byte for byte apart from the footer line that tells when
# the page was made, the records (analysis.json) member by member, numbers as written, apart
# from analysis_timestamp and report_path (a Windows record also ends its lines with CR LF).
# A difference fails the benchmark (exit status 1), as does a run that fails.
#
# CPU time is user + system time from GNU time over the runner and everything it waited for.
# A Windows program under Wine also makes the wineserver work (handles, waits, file opening),
# and the wineserver is no child of the run: its CPU time is read from /proc before and after
# each Wine run and shown apart. Other Wine programs of the same prefix running at the time
# (tests under Wine) share that wineserver and count there too.
#
# Wine's first start in a session (wineserver, wineboot and Wine's own services) costs a second
# or more. The runner without arguments starts the session, or finds it up, and it is called
# before every Wine run, outside the timing: the runner keeps the wineserver 30 seconds after
# the last Wine program ends, and a slow round must not make a timed run start a new session.
#
# After the rounds, one more run of each program on every core reads the scheduler's account of
# each of its threads (/proc/PID/task/TID/schedstat): the time each spent on a CPU, to show
# that the Windows program shares its work among its threads as the Linux one does. Fewer busy
# threads in the Windows program than in the Linux one fail the benchmark too. The 1.5 x limit
# on Windows / Linux is reported, not enforced: on a shared machine wall times tell the load.
#
# Environment:
#   QUORVANE_CLI           the Linux program (default build/bin/quorvane-cli)
#   QUORVANE_WINDOWS_CLI   the Windows program (default build-windows/bin/quorvane-cli.exe)
#   QUORVANE_WINE          the Wine runner (default build-windows/quorvane-wine)
#   QUORVANE_BENCH_DIR     where the corpus is kept (default build/bench), as for run_whole.sh
#   QUORVANE_BENCH_SCALE   generator --scale of the corpus (default 135, about 560 MB)
#   QUORVANE_BENCH_RUNS    rounds (default 3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/corpus.sh
. "$root/bench/corpus.sh"
cli=${QUORVANE_CLI:-$root/build/bin/quorvane-cli}
windows_cli=${QUORVANE_WINDOWS_CLI:-$root/build-windows/bin/quorvane-cli.exe}
wine_runner=${QUORVANE_WINE:-$root/build-windows/quorvane-wine}
work=${QUORVANE_BENCH_DIR:-$root/build/bench}
work=${work%/}
scale=${QUORVANE_BENCH_SCALE:-135}
runs=${QUORVANE_BENCH_RUNS:-3}
min_bytes=$((500 * 1024 * 1024))
limit=1.5

# shellcheck source=bench/checks.sh
. "$root/bench/checks.sh"

[ -x "$cli" ] || die "$cli not found or not executable; build the default preset or set QUORVANE_CLI"
[ -f "$windows_cli" ] || die "$windows_cli not found; build the windows preset or set QUORVANE_WINDOWS_CLI"
[ -x "$wine_runner" ] || die "$wine_runner not found; configure the windows preset or set QUORVANE_WINE"
need_positive QUORVANE_BENCH_RUNS "$runs"
scale=$(normal_scale "$scale") || die "QUORVANE_BENCH_SCALE must be a number"
need_tools pigz python3 /usr/bin/time
mkdir -p "$work"
work=$(cd "$work" && pwd)

# ---- the corpus -----------------------------------------------------------------------

corpus=$work/corpus
kept=$work/windows-outputs
bench_corpus "$corpus" "$scale"
files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(log_files "$corpus")
bytes=$(stat -c %s -- "${files[@]}" | awk '{ s += $1 } END { printf "%.0f", s }')
[ "$bytes" -ge "$min_bytes" ] || die "corpus holds $bytes bytes, less than $min_bytes; raise QUORVANE_BENCH_SCALE"

# What earlier runs (run_whole.sh's too) left in the corpus goes; what is left is the input.
find "$corpus" -mindepth 2 -maxdepth 2 -type f \( -name analysis.html -o -name analysis.json \) -delete
rm -f "$corpus/summary.html"
rm -rf "$kept"
listing() { (cd "$corpus" && find . -type f | LC_ALL=C sort); }
input_listing=$(listing)

# keep_outputs NAME: moves what the last run wrote into the corpus to $kept/NAME, replacing
# what an earlier run of that name left there; stops if the run took an input file away.
keep_outputs() {
  local name=$1 now gone f
  now=$(listing)
  gone=$(LC_ALL=C comm -23 <(printf '%s\n' "$input_listing") <(printf '%s\n' "$now"))
  [ -z "$gone" ] || die "the run '$name' took files out of the corpus: $gone"
  rm -rf "${kept:?}/$name"
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    mkdir -p "$kept/$name/$(dirname "$f")"
    mv -- "$corpus/$f" "$kept/$name/$f"
  done < <(LC_ALL=C comm -13 <(printf '%s\n' "$input_listing") <(printf '%s\n' "$now"))
}

# Read everything once so that every timed run starts from the page cache.
cat "${files[@]}" >/dev/null

# ---- Wine -----------------------------------------------------------------------------

wine_session() {
  "$wine_runner" </dev/null >/dev/null 2>&1 || die "$wine_runner cannot start Wine"
}
wine_session
# The Windows program is given the corpus as a Windows path (Z:\...), as a user would.
windows_corpus=$("$wine_runner" winepath -w "$corpus" 2>/dev/null | tr -d '\r')
case $windows_corpus in [A-Za-z]:\\*) ;; *) die "winepath gave '$windows_corpus' for $corpus" ;; esac

# The runner's prefix, to tell its wineserver from those of other prefixes.
wine_prefix=$(sed -n "s/^export WINEPREFIX='\(.*\)'\$/\1/p" "$wine_runner")
clock_ticks=$(getconf CLK_TCK)
wineserver_pid() {
  local p
  [ -n "$wine_prefix" ] || return 0
  for p in $(pgrep -x 'wineserver(64)?' || true); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$wine_prefix"; then
      echo "$p"
      return 0
    fi
  done
}
# CPU time (user + system) of a process so far, in clock ticks.
ticks_of() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo ""; }

# ---- timing ---------------------------------------------------------------------------

declare -A best best_load best_share least_cpu cpu_split peak server_cpu
failed=0
# timed NAME COMMAND...: one run. Keeps the shortest wall time with the 1-minute load average
# just before that run and its share of a core, the least CPU time (user + system, and the two
# apart), the highest peak memory and, for a run under Wine, the least CPU time the wineserver
# spent meanwhile.
timed() {
  local name=$1 t0 t1 rc=0 load server="" before="" after=""
  shift
  case $name in windows*) wine_session; server=$(wineserver_pid) ;; esac
  [ -z "$server" ] || before=$(ticks_of "$server")
  load=$(cut -d' ' -f1 /proc/loadavg)
  t0=$(date +%s%N)
  /usr/bin/time -o "$work/windows-time.out" -f '%U %S %M' "$@" >"$work/windows-output.log" 2>&1 || rc=$?
  t1=$(date +%s%N)
  [ -z "$server" ] || after=$(ticks_of "$server")
  if [ "$rc" -ne 0 ]; then
    failed=$rc
    echo "Warning: $name exited with status $rc:" >&2
    tail -n 5 "$work/windows-output.log" >&2
  fi
  local ns=$((t1 - t0)) user sys kb cpu_ns
  read -r user sys kb < <(tail -n 1 "$work/windows-time.out")
  cpu_ns=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", (u + s) * 1e9 }')
  if [ -z "${best[$name]:-}" ] || [ "$ns" -lt "${best[$name]}" ]; then
    best[$name]=$ns
    best_load[$name]=$load
    best_share[$name]=$((cpu_ns * 100 / ns))
  fi
  if [ -z "${least_cpu[$name]:-}" ] || [ "$cpu_ns" -lt "${least_cpu[$name]}" ]; then
    least_cpu[$name]=$cpu_ns
    cpu_split[$name]="$user $sys"
  fi
  if [ -z "${peak[$name]:-}" ] || [ "$kb" -gt "${peak[$name]}" ]; then peak[$name]=$kb; fi
  if [ -n "$before" ] && [ -n "$after" ]; then
    local server_ns=$(((after - before) * 1000000000 / clock_ticks))
    if [ -z "${server_cpu[$name]:-}" ] || [ "$server_ns" -lt "${server_cpu[$name]}" ]; then
      server_cpu[$name]=$server_ns
    fi
  fi
}

linux_all=(env -u QUORVANE_THREADS "$cli" --no-browser "$corpus")
linux_one=(env QUORVANE_THREADS=1 "$cli" --no-browser "$corpus")
windows_all=(env -u QUORVANE_THREADS "$wine_runner" "$windows_cli" --no-browser "$windows_corpus")
windows_one=(env QUORVANE_THREADS=1 "$wine_runner" "$windows_cli" --no-browser "$windows_corpus")
cores=$(nproc)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Timing, $runs rounds, $cores cores; load average before: $load_before"
for ((round = 1; round <= runs; round++)); do
  timed "linux, every core" "${linux_all[@]}"
  keep_outputs linux-every-core
  timed "windows, every core" "${windows_all[@]}"
  keep_outputs windows-every-core
  timed "linux, 1 thread" "${linux_one[@]}"
  keep_outputs linux-1-thread
  timed "windows, 1 thread" "${windows_one[@]}"
  keep_outputs windows-1-thread
  timed "pigz -1 -p 2" pigz -1 -p 2 -c -- "${files[@]}"
  timed "windows, --version" "$wine_runner" "$windows_cli" --version
  echo "  round $round done; load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# threads_of COMMAND...: one more run, sampling the scheduler's account of each of its threads
# every 10 ms; leaves the time on a CPU of each thread that had more than 5 ms of it, busiest
# first, in thread_list (ms), the busiest one's in busiest (ns) and the number of threads with at
# least a fifth of its time in busy_threads. The threads never wait for each other for long,
# so the busiest one's time on a CPU is what the run takes on a free machine.
thread_list="" busy_threads=0 busiest=0
threads_of() {
  local k on rest
  sample_threads "$@" || failed=$?
  local times=()
  busiest=0
  for k in "${!thread_stats[@]}"; do
    read -r on rest <<<"${thread_stats[$k]}"
    [ "$on" -gt 5000000 ] || continue
    times+=("$on")
    [ "$on" -gt "$busiest" ] && busiest=$on
  done
  thread_list="" busy_threads=0
  while read -r on; do
    [ -n "$on" ] || continue
    thread_list="$thread_list $((on / 1000000))"
    [ $((on * 5)) -ge "$busiest" ] && busy_threads=$((busy_threads + 1))
  done < <(printf '%s\n' "${times[@]}" | sort -rn)
}

# ---- report ---------------------------------------------------------------------------

mbs() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.1f", b / 1e6 / (ns / 1e9) }'; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb_of() { awk -v k="$1" 'BEGIN { printf "%.0f", k * 1024 / 1e6 }'; }

echo
echo "Corpus: $corpus (${#files[@]} .log files, scale $scale), $bytes bytes; MB = 10^6 bytes"
wine_version=$("$wine_runner" --version 2>/dev/null || echo "Wine")
echo "Windows program: $windows_cli under $wine_version, given $windows_corpus"
echo "Load average: $load_before before, $load_after after, on $cores cores"
echo "Wall time: best of $runs, with the 1-minute load average just before that run; CPU time: least of $runs"
printf '%-20s %8s %7s %6s %7s %7s %7s %6s %11s %8s\n' "command" "wall s" "MB/s" "load" \
  "CPU s" "user s" "sys s" "share" "wineserver" "peak MB"
for name in "linux, every core" "windows, every core" "linux, 1 thread" "windows, 1 thread" \
  "pigz -1 -p 2" "windows, --version"; do
  server="-"
  [ -z "${server_cpu[$name]:-}" ] || server=$(secs "${server_cpu[$name]}")
  throughput=$(mbs "$bytes" "${best[$name]}")
  [ "$name" != "windows, --version" ] || throughput="-"
  read -r user sys <<<"${cpu_split[$name]}"
  printf '%-20s %8s %7s %6s %7s %7s %7s %5s%% %11s %8s\n' "$name" "$(secs "${best[$name]}")" \
    "$throughput" "${best_load[$name]}" "$(secs "${least_cpu[$name]}")" "$user" "$sys" \
    "${best_share[$name]}" "$server" "$(mb_of "${peak[$name]}")"
done

echo
echo "Windows / Linux (limit $limit x):"
for threads in "every core" "1 thread"; do
  w="windows, $threads" l="linux, $threads"
  wall=$(ratio "${best[$w]}" "${best[$l]}")
  verdict=$(awk -v r="$wall" -v m="$limit" 'BEGIN { print (r <= m ? "within" : "ABOVE") }')
  with_server=""
  if [ -n "${server_cpu[$w]:-}" ]; then
    with_server=", with the wineserver's $(ratio $((least_cpu[$w] + server_cpu[$w])) "${least_cpu[$l]}") x"
  fi
  echo "  $threads: wall $wall x ($verdict the limit), CPU $(ratio "${least_cpu[$w]}" "${least_cpu[$l]}") x$with_server"
done
echo "Against pigz -1 -p 2 (its wall time / the program's: above 1, faster than pigz):"
for name in "linux, every core" "windows, every core" "linux, 1 thread" "windows, 1 thread"; do
  echo "  $name: $(ratio "${best[pigz -1 -p 2]}" "${best[$name]}") x"
done
echo "Every core against one thread (wall time of 1 thread / every core):"
echo "  linux:   $(ratio "${best[linux, 1 thread]}" "${best[linux, every core]}") x"
echo "  windows: $(ratio "${best[windows, 1 thread]}" "${best[windows, every core]}") x"

echo "Threads of one more run on every core, time on a CPU (ms), busiest first:"
threads_of "${linux_all[@]}"
linux_busy=$busy_threads linux_busiest=$busiest
echo "  linux:  $thread_list ($busy_threads with at least a fifth of the busiest one's time)"
keep_outputs threads-linux
wine_session
threads_of "${windows_all[@]}"
windows_busy=$busy_threads windows_busiest=$busiest
echo "  windows:$thread_list ($busy_threads with at least a fifth of the busiest one's time)"
keep_outputs threads-windows
echo "  busiest thread, Windows / Linux: $(ratio "$windows_busiest" "$linux_busiest") x" \
  "(the wall time ratio when nothing else runs, the wineserver aside)"

# ---- the outputs ----------------------------------------------------------------------

# same_outputs A B: the outputs in $kept/A and $kept/B are the same, as told above.
same_outputs() {
  python3 - "$kept/$1" "$kept/$2" <<'EOF'
import json
import os
import re
import sys

# The one line of a page that tells when it was made: the report's footer, the summary's.
FOOTER = re.compile(rb'^<div class="footer">(?:Report|Fleet summary) generated by quorvane '
                    rb'on \d{4}-\d\d-\d\d \d\d:\d\d:\d\d</div>$', re.M)
UNTIMED = {"analysis_timestamp", "report_path"}

def files(top):
    found = set()
    for d, _, names in os.walk(top):
        found.update(os.path.relpath(os.path.join(d, n), top) for n in names)
    return found

def page(path):
    with open(path, "rb") as f:
        data = f.read()
    text, n = FOOTER.subn(b'<div class="footer">(generation time)</div>', data)
    if n != 1:
        raise SystemExit(f"{path}: {n} footer lines with the generation time, not one")
    return text

def record(path):
    with open(path, "rb") as f:
        data = f.read()
    # Members in their order and numbers as written, so that a number printed otherwise by
    # one build's runtime shows as a difference.
    value = json.loads(data, object_pairs_hook=lambda pairs: pairs, parse_float=str,
                       parse_int=str, parse_constant=str)
    if not isinstance(value, list) or not all(k in dict(value) for k in UNTIMED):
        raise SystemExit(f"{path}: not a record with {' and '.join(sorted(UNTIMED))}")
    return [(k, v) for k, v in value if k not in UNTIMED]

a, b = sys.argv[1], sys.argv[2]
names_a, names_b = files(a), files(b)
if names_a != names_b:
    raise SystemExit(f"different files: only in {a}: {sorted(names_a - names_b)}; "
                     f"only in {b}: {sorted(names_b - names_a)}")
pages = sorted(n for n in names_a if n.endswith(".html"))
records = sorted(n for n in names_a if n.endswith(".json"))
if "summary.html" not in names_a or len(pages) < 2 or len(records) != len(pages) - 1:
    raise SystemExit(f"{a}: not the pages, records and summary of a fleet: {sorted(names_a)}")
bad = []
for name in sorted(names_a):
    pa, pb = os.path.join(a, name), os.path.join(b, name)
    if name.endswith(".html"):
        ta, tb = page(pa), page(pb)
        if ta != tb:
            at = next((i for i in range(min(len(ta), len(tb))) if ta[i] != tb[i]),
                      min(len(ta), len(tb)))
            line = ta.count(b"\n", 0, at) + 1
            bad.append(f"{name}: differs from byte {at} (line {line}); "
                       f"{len(ta)} and {len(tb)} bytes")
    elif name.endswith(".json"):
        if record(pa) != record(pb):
            bad.append(f"{name}: the records differ beyond {' and '.join(sorted(UNTIMED))}")
    else:
        with open(pa, "rb") as fa, open(pb, "rb") as fb:
            if fa.read() != fb.read():
                bad.append(f"{name}: differs")
if bad:
    raise SystemExit("\n".join(bad))
size = sum(os.path.getsize(os.path.join(a, n)) for n in pages)
print(f"{len(pages) - 1} pages, {len(records)} records and the summary ({size} bytes of pages)")
EOF
}

echo
echo "Outputs (pages byte for byte but for the footer's generation time; records but for"
echo "analysis_timestamp and report_path):"
mismatch=0
for pair in "linux-every-core windows-every-core" "linux-1-thread windows-1-thread" \
  "linux-every-core linux-1-thread"; do
  read -r a b <<<"$pair"
  if result=$(same_outputs "$a" "$b" 2>&1); then
    echo "  $a = $b: $result"
  else
    mismatch=1
    echo "  $a != $b:" >&2
    while IFS= read -r line; do echo "    $line"; done <<<"$result" >&2
  fi
done
windows_record=$(find "$kept/windows-every-core" -name analysis.json | head -n 1)
if [ -n "$windows_record" ] && grep -q $'\r$' "$windows_record"; then
  echo "  (the Windows records end their lines with CR LF, the Linux ones with LF)"
fi

status=0
if [ "$mismatch" -ne 0 ]; then
  echo "FAILED: the Windows and Linux programs wrote different outputs (kept in $kept)" >&2
  status=1
fi
if [ "$windows_busy" -lt "$linux_busy" ]; then
  echo "FAILED: the Windows program kept $windows_busy threads busy, the Linux one $linux_busy" >&2
  status=1
fi
if [ "$failed" -ne 0 ]; then
  echo "FAILED: a command failed (status $failed); see above" >&2
  status=1
fi
exit "$status"
