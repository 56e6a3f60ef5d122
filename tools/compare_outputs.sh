#!/usr/bin/env bash
# Runs two builds of quorvane-cli over the same generated fleets and compares everything they
# write: standard output, standard error, exit status, every page (apart from its footer line)
# and every record (apart from analysis_timestamp), on 1, 2 and 8 threads, with and without a
# time window, a single directory, and summary mode.
#   tools/compare_outputs.sh [--markup-only] OLD_CLI NEW_CLI [WORK_DIR]
# Prints one line per case and "all identical" at the end, or exits 1 naming what differs.
set -u
if [ "${1:-}" = --markup-only ]; then markup_only_arg=true; shift; else markup_only_arg=false; fi
old=$(realpath "$1"); new=$(realpath "$2")
work=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
failed=0

make_fleet() {  # name, generator arguments...
  local name=$1; shift
  [ -d "$work/src-$name" ] || python3 "$here/gen_sample_fleet.py" "$@" "$work/src-$name" >/dev/null
}
make_fleet sample
make_fleet wide --switchers 9 --seed 7
make_fleet big --switchers 2 --scale 4 --seed 3

# Strips what differs from run to run: the page's footer time and the record's timestamp.
# With --markup-only, pages are compared without their style sheets and scripts (the embedded
# logs' data line kept), so that a change of the pages' own code does not hide whether the
# engine below still writes the same content.
markup_only=$markup_only_arg
normalise() {
  find "$1" -type f \( -name '*.html' -o -name '*.json' \) -print0 | while IFS= read -r -d '' f; do
    sed -i -E -e 's/([Gg]enerated by quorvane on )[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}/\1TIME/g' \
      -e 's/("analysis_timestamp": *")[^"]*"/\1TIME"/' "$f"
    if $markup_only && [[ $f == *.html ]]; then
      python3 - "$f" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path, encoding="utf-8", errors="surrogateescape").read()
text = re.sub(r"<style>.*?</style>", "<style></style>", text, flags=re.S)
text = re.sub(r"<style data-addition[^>]*>.*?</style>\n?", "", text, flags=re.S)
def keep_data(m):
    data = [l for l in m.group(1).split("\n") if l.startswith("const logFilesCompressed = ")]
    return "<script>" + "\n".join(data) + "</script>"
text = re.sub(r"<script data-addition>.*?</script>\n?", "", text, flags=re.S)
text = re.sub(r"<script>(.*?)</script>", keep_data, text, flags=re.S)
open(path, "w", encoding="utf-8", errors="surrogateescape").write(text)
PY
    fi
  done
}

run_case() {  # label, fleet, threads, cli arguments (the path is appended)...
  local label=$1 fleet=$2 threads=$3; shift 3
  local side
  for side in old new; do
    local cli=$old; [ $side = new ] && cli=$new
    # Both sides run at the same path, since records and pages name it.
    local dir="$work/case/$label"
    rm -rf "$dir" "$work/$label-$side"; mkdir -p "$work/case"; cp -r "$work/src-$fleet" "$dir"
    local target=$dir
    case $label in single*) target="$dir/$(ls "$dir" | head -1)";; esac
    (cd "$work" && QUORVANE_THREADS=$threads "$cli" --no-browser "$@" "$target" \
        >"$work/$label-$side.out" 2>"$work/$label-$side.err"; echo $? >"$work/$label-$side.rc")
    normalise "$dir"
    mv "$dir" "$work/$label-$side"
  done
  local d="" ; 
  for ext in out err rc; do
    cmp -s "$work/$label-old.$ext" "$work/$label-new.$ext" || d="$d $ext"
  done
  diff -r -q "$work/$label-old" "$work/$label-new" >/dev/null || d="$d files"
  if [ -z "$d" ]; then echo "identical: $label"; else echo "DIFFERS: $label:$d"; failed=1; fi
}

for t in 1 2 8; do
  run_case "sample-t$t" sample $t
  run_case "wide-t$t" wide $t
done
run_case big-t2 big 2
run_case window-t2 sample 2 --start 2026-01-10 --end 2026-01-20T12:00:00
run_case single-t2 sample 2
run_case output-t2 sample 2 -o other.html
run_case badstart-t1 sample 1 --start 2026-13-01
run_case missing-t1 sample 1 --summary
# Summary mode over the records the first runs wrote.
for side in old new; do
  cli=$old; [ $side = new ] && cli=$new
  rm -rf "$work/case/summary" "$work/summary-src-$side"; cp -r "$work/wide-t2-$side" "$work/case/summary"
  (cd "$work" && "$cli" --no-browser --summary "$work/case/summary" >"$work/summary-$side.out" 2>&1; echo $? >>"$work/summary-$side.out")
  normalise "$work/case/summary"
  mv "$work/case/summary" "$work/summary-src-$side"
done
if cmp -s "$work/summary-old.out" "$work/summary-new.out" && diff -r -q "$work/summary-src-old" "$work/summary-src-new" >/dev/null; then
  echo "identical: summary"; else echo "DIFFERS: summary"; failed=1; fi

if [ $failed = 0 ]; then echo "all identical"; exit 0; fi
echo "outputs differ (see $work)"
$markup_only || echo "note: the pages' own style and script change while others work on them;" \
  "--markup-only compares the pages without them (the embedded logs' data kept)"
exit 1
