#!/usr/bin/env bash
# Takes the README's picture of the window: a run over a fresh sample fleet in the real window
# on a virtual display, saved as docs/window.png. Expects `make build`.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fleet=$root/build/sample-fleet
out=${1:-$root/docs/window.png}

python3 "$root/tools/gen_sample_fleet.py" "$fleet" >/dev/null
fakebin=$(mktemp -d)
trap 'rm -rf "$fakebin"' EXIT
printf '#!/bin/sh\nexit 0\n' >"$fakebin/xdg-open"
chmod +x "$fakebin/xdg-open"
# Run from the repository so the log view shows short relative paths.
cd "$root"
PATH="$fakebin:$PATH" NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/bin/window_run build/sample-fleet --screenshot "$out"
echo "wrote $out"
