#!/bin/sh
# Runs the Windows window tests under Wine on a virtual display of their own:
#   run_under_wine.sh WINE_RUNNER PROGRAM [ARGUMENT...]
# Wine's session is ended before (one left from an earlier run is on a display that is gone)
# and after. The session is the display prefix's own (--display), so programs that
# other tests or other build trees run in the main prefix meanwhile are never cut short.
runner=$1
shift
"$runner" --display --end-session
xvfb-run -a -s "-screen 0 1280x1024x24" "$runner" --display "$@"
status=$?
"$runner" --display --end-session
exit $status
