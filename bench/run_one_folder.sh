#!/usr/bin/env bash
# One switcher's big collection: quorvane-cli over ONE folder of about 600 MB in 77 daily files,
# timed against `gzip -1` (one core) and `pigz -1 -p 2` (two cores) over the same .log files,
# with half of that folder for scaling, and an event-dense folder (about 1.5 million events)
# for peak memory; and the four-switcher corpus of the whole-run benchmark against
# `pigz -1 -p 2` over its .log files. Commands take turns, round after round; each figure is the median of the
# rounds with their range, so a burst of load elsewhere hits all of them alike.
#
# Builds nothing: it expects build/bin/quorvane-cli from `make build`.
#
# Environment:
#   QUORVANE_CLI           the binary to time (default build/bin/quorvane-cli)
#   QUORVANE_BASELINE_CLI  an earlier binary timed the same way beside it (optional)
#   QUORVANE_BENCH_DIR     where the folders are kept (default build/bench)
#   QUORVANE_BENCH_RUNS    rounds (default 5)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/corpus.sh
. "$root/bench/corpus.sh"
cli=${QUORVANE_CLI:-$root/build/bin/quorvane-cli}
base=${QUORVANE_BASELINE_CLI:-}
work=${QUORVANE_BENCH_DIR:-$root/build/bench}
work=${work%/}
runs=${QUORVANE_BENCH_RUNS:-5}

# shellcheck source=bench/checks.sh
. "$root/bench/checks.sh"
[ -x "$cli" ] || die "$cli not found or not executable; run 'make build' or set QUORVANE_CLI"
[ -z "$base" ] || [ -x "$base" ] || die "$base not found or not executable"
need_positive QUORVANE_BENCH_RUNS "$runs"
need_tools taskset pigz gzip /usr/bin/time python3
mkdir -p "$work"

# ---- folders --------------------------------------------------------------------------

big=$work/one-folder
one_folder "$big" 40
# The first half of the big folder's daily files (hard links), for scaling.
half=$work/one-folder-half
if [ ! -f "$half/done" ] || ! cmp -s "$big/done" "$half/done"; then
  rm -rf "$half"
  mkdir -p "$half/dgx-big"
  mapfile -t dated < <(cd "$big/dgx-big" && ls | grep -E '^[0-9]{4}-.*\.log$' | LC_ALL=C sort)
  for ((i = 0; i < ${#dated[@]} / 2; i++)); do ln "$big/dgx-big/${dated[$i]}" "$half/dgx-big/"; done
  for f in DGX_SHELL_output.log MASTER_output.log LOCALINF.XML; do
    [ -f "$big/dgx-big/$f" ] && ln "$big/dgx-big/$f" "$half/dgx-big/"
  done
  cp "$big/done" "$half/done"
fi
dense=$work/event-dense
dense_marker="$(sha256sum "$root/bench/event_dense.py" | cut -d' ' -f1)"
if [ ! -f "$dense/done" ] || ! grep -qx "$dense_marker" "$dense/done"; then
  rm -rf "$dense"
  echo "Generating $dense..."
  python3 "$root/bench/event_dense.py" "$dense/dgx-dense"
  echo "$dense_marker" >"$dense/done"
fi

corpus=$work/corpus
bench_corpus "$corpus" 135

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(log_files "$big")
corpus_files=()
while IFS= read -r -d '' f; do corpus_files+=("$f"); done < <(log_files "$corpus")
bytes=$(stat -c %s -- "${files[@]}" | awk '{ s += $1 } END { printf "%d", s }')
half_bytes=$(find "$half" -type f -name '*.log' -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
corpus_bytes=$(stat -c %s -- "${corpus_files[@]}" | awk '{ s += $1 } END { printf "%d", s }')
cat "${files[@]}" "$dense"/*/*.log "${corpus_files[@]}" >/dev/null

# ---- timing ---------------------------------------------------------------------------

declare -A times peak faults
# timed NAME COMMAND...: one run; keeps its wall time (ns), peak memory (KB) and minor faults.
timed() {
  local name=$1 t0 t1 rc=0 kb minor
  shift
  # The output of the command before (gzip's and pigz's are 200 MB) is dropped before the
  # clock starts: freeing its pages is not the next command's work.
  : >"$work/one-output.log"
  t0=$(date +%s%N)
  /usr/bin/time -o "$work/one-time.out" -f '%M %R' "$@" >>"$work/one-output.log" 2>&1 || rc=$?
  t1=$(date +%s%N)
  if [ "$rc" -ne 0 ]; then
    echo "Warning: $name exited with status $rc:" >&2
    tail -n 5 "$work/one-output.log" >&2
  fi
  read -r kb minor < <(tail -n 1 "$work/one-time.out")
  times[$name]="${times[$name]:-} $((t1 - t0))"
  faults[$name]="${faults[$name]:-} $minor"
  if [ -z "${peak[$name]:-}" ] || [ "$kb" -gt "${peak[$name]}" ]; then peak[$name]=$kb; fi
}

one=(taskset -c 0)
names=("gzip -1" "pigz -1 -p 2" "quorvane, every core" "quorvane, one core" "half, every core" "half, one core" "dense, every core" "dense, one core" "corpus, pigz -1 -p 2" "corpus, every core" "corpus, no old pages")
[ -z "$base" ] || names+=("earlier, every core" "earlier, one core" "corpus, earlier")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Timing, $runs rounds, $(nproc) cores; load average before: $load_before"
for ((round = 1; round <= runs; round++)); do
  timed "gzip -1" "${one[@]}" gzip -1 -c -- "${files[@]}"
  timed "pigz -1 -p 2" pigz -1 -p 2 -c -- "${files[@]}"
  timed "quorvane, every core" env -u QUORVANE_THREADS "$cli" --no-browser "$big"
  timed "quorvane, one core" env QUORVANE_THREADS=1 "${one[@]}" "$cli" --no-browser "$big"
  if [ -n "$base" ]; then
    timed "earlier, every core" env -u QUORVANE_THREADS "$base" --no-browser -o earlier.html "$big"
    timed "earlier, one core" env QUORVANE_THREADS=1 "${one[@]}" "$base" --no-browser -o earlier.html "$big"
  fi
  timed "half, every core" env -u QUORVANE_THREADS "$cli" --no-browser "$half"
  timed "half, one core" env QUORVANE_THREADS=1 "${one[@]}" "$cli" --no-browser "$half"
  timed "corpus, pigz -1 -p 2" pigz -1 -p 2 -c -- "${corpus_files[@]}"
  timed "corpus, every core" env -u QUORVANE_THREADS "$cli" --no-browser "$corpus"
  # Again with the outputs of the run before dropped before the clock starts, as pigz's are:
  # the same work as pigz's run, with nothing of an earlier run to free.
  rm -f -- "$corpus"/*/analysis.html "$corpus"/*/analysis.json "$corpus"/summary.html
  timed "corpus, no old pages" env -u QUORVANE_THREADS "$cli" --no-browser "$corpus"
  [ -z "$base" ] || timed "corpus, earlier" env -u QUORVANE_THREADS "$base" --no-browser -o earlier.html "$corpus"
  # The dense folder last: the summary below reads its output.
  timed "dense, every core" env -u QUORVANE_THREADS "$cli" --no-browser "$dense"
  timed "dense, one core" env QUORVANE_THREADS=1 "${one[@]}" "$cli" --no-browser "$dense"
  echo "  round $round done; load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- report ---------------------------------------------------------------------------

# median LIST, low LIST, high LIST of whole numbers
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }
low() { tr ' ' '\n' <<<"$1" | grep . | sort -n | head -n 1; }
high() { tr ' ' '\n' <<<"$1" | grep . | sort -n | tail -n 1; }
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb_of() { awk -v k="$1" 'BEGIN { printf "%.0f", k * 1024 / 1e6 }'; }

echo
echo "Folder: $big/dgx-big (${#files[@]} .log files), $bytes bytes; half: $half_bytes bytes; MB = 10^6 bytes"
echo "Load average: $load_before before, $load_after after"
printf '%-22s %22s %9s %14s\n' "command" "seconds (min-max)" "peak MB" "faults per MB"
for n in "${names[@]}"; do
  m=$(median "${times[$n]}")
  input=$bytes
  case $n in half*) input=$half_bytes ;; corpus*) input=$corpus_bytes ;; dense*) input=$(find "$dense" -name '*.log' -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }') ;; esac
  printf '%-22s %8s (%s-%s) %9s %14s\n' "$n" "$(secs "$m")" "$(secs "$(low "${times[$n]}")")" \
    "$(secs "$(high "${times[$n]}")")" "$(mb_of "${peak[$n]}")" \
    "$(awk -v f="$(median "${faults[$n]}")" -v b="$input" 'BEGIN { printf "%.0f", f / (b / 1e6) }')"
done
med() { median "${times[$1]}"; }
page=$(stat -c %s "$big/dgx-big/analysis.html")
dense_page=$(stat -c %s "$dense/dgx-dense/analysis.html")
bound() { awk -v p="$1" 'BEGIN { printf "%.0f", 1.5 * p / 1e6 + 100 }'; }
echo
echo "target                                   measured (medians)"
echo "every core >= 1.7 x pigz -1 -p 2          $(ratio "$(med "pigz -1 -p 2")" "$(med "quorvane, every core")") x"
# paired A B: A's median time over B's, and A's time over B's in each round, so drift between
# rounds cancels.
paired() {
  local pairs
  pairs=$(paste -d' ' <(tr ' ' '\n' <<<"${times[$1]}" | grep .) <(tr ' ' '\n' <<<"${times[$2]}" | grep .) |
    awk '{ printf " %d", 1000 * $1 / $2 }')
  echo "$(ratio "$(med "$1")" "$(med "$2")") x (round by round: median $(awk -v r="$(median "$pairs")" 'BEGIN { printf "%.2f", r / 1000 }'), $(awk -v r="$(low "$pairs")" 'BEGIN { printf "%.2f", r / 1000 }')-$(awk -v r="$(high "$pairs")" 'BEGIN { printf "%.2f", r / 1000 }'))"
}
echo "corpus >= 2.0 x pigz -1 -p 2              $(paired "corpus, pigz -1 -p 2" "corpus, every core"); corpus $corpus_bytes bytes"
echo "  the same, no earlier pages to replace   $(paired "corpus, pigz -1 -p 2" "corpus, no old pages")"
echo "one core >= 2.5 x gzip -1                 $(ratio "$(med "gzip -1")" "$(med "quorvane, one core")") x"
echo "twice the input, time ratio (full/half)   every core $(ratio "$(med "quorvane, every core")" "$(med "half, every core")"), one core $(ratio "$(med "quorvane, one core")" "$(med "half, one core")") (input ratio $(ratio "$bytes" "$half_bytes"))"
echo "peak <= 1.5 x page + 100 MB               folder: page $((page / 1000000)) MB, bound $(bound "$page") MB, every core $(mb_of "${peak["quorvane, every core"]}") MB, one core $(mb_of "${peak["quorvane, one core"]}") MB"
echo "                                          dense: page $((dense_page / 1000000)) MB, bound $(bound "$dense_page") MB, every core $(mb_of "${peak["dense, every core"]}") MB, one core $(mb_of "${peak["dense, one core"]}") MB"
grep -h "Parsed" "$work/one-output.log" | sed 's/^ */dense folder: /' || true
if [ -n "$base" ]; then
  echo "against the earlier build (its time / this one's): every core $(ratio "$(med "earlier, every core")" "$(med "quorvane, every core")") x, one core $(ratio "$(med "earlier, one core")" "$(med "quorvane, one core")") x, corpus $(ratio "$(med "corpus, earlier")" "$(med "corpus, every core")") x"
fi
