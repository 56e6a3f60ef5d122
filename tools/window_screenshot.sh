#!/usr/bin/env bash
# Takes the README's pictures of the window: a run over a fresh sample fleet in the real window
# on a virtual display, saved as docs/window.png. Expects `make build`.
#   tools/window_screenshot.sh [OUT.png]             the Linux window; beside OUT.png also
#                                                    OUT-typed.png (a path typed into the
#                                                    picker), OUT-dropped.png (a folder dropped
#                                                    on the log view) and OUT-dark.png (the run
#                                                    in GTK's dark theme)
#   tools/window_screenshot.sh --windows [OUT.png]   the Windows window under Wine, saved as
#                                                    docs/window-windows.png (expects
#                                                    `make windows`)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
windows=false
if [ "${1:-}" = --windows ]; then
  windows=true
  shift
fi
fleet=$root/build/sample-fleet
python3 "$root/tools/gen_sample_fleet.py" "$fleet" >/dev/null
# Run from the repository so the log view shows short relative paths.
cd "$root"

if $windows; then
  out=${1:-$root/docs/window-windows.png}
  runner=$root/build-windows/quorvane-wine
  bmp=$(mktemp --suffix=.bmp)
  trap 'rm -f "$bmp"' EXIT
  # Wine's session starts on this display, in a virtual desktop of Wine's own so that the
  # window gets the frame and title bar Windows draws (Xvfb has no window manager). No .html
  # handler is registered in the build's prefix, so nothing opens at the end.
  "$runner" --display --end-session
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$runner" --display explorer /desktop=quorvane,800x560 build-windows/bin/window_run.exe \
    build/sample-fleet --screenshot "Z:${bmp//\//\\}"
  "$runner" --display --end-session
  python3 "$root/tools/bmp_to_png.py" "$bmp" "$out"
else
  out=${1:-$root/docs/window.png}
  fakebin=$(mktemp -d)
  trap 'rm -rf "$fakebin"' EXIT
  printf '#!/bin/sh\nexit 0\n' >"$fakebin/xdg-open"
  chmod +x "$fakebin/xdg-open"
  shoot() {
    PATH="$fakebin:$PATH" NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
      build/bin/window_run "$@"
  }
  fleet=$(cd build/sample-fleet && pwd)
  shoot "$fleet" --screenshot "$out"
  shoot "$fleet" --screenshot "${out%.png}-typed.png" --only typed
  shoot "$fleet" --screenshot "${out%.png}-dropped.png" --only dropped
  GTK_THEME=Adwaita:dark shoot "$fleet" --screenshot "${out%.png}-dark.png"
  out="$out ${out%.png}-typed.png ${out%.png}-dropped.png ${out%.png}-dark.png"
fi
echo "wrote $out"
