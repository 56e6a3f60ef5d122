#!/bin/sh
# Runs the Windows window tests under Wine on a virtual display of their own:
#   run_under_wine.sh WINE_RUNNER PROGRAM [ARGUMENT...]
# Wine's session is ended before (one started by a test without a display has a desktop
# process that cannot show windows) and after (so later tests do not meet a session whose
# display is gone). ctest runs this test alone (RUN_SERIAL), so no other program of the
# session is cut short.
runner=$1
shift
"$runner" --end-session
xvfb-run -a -s "-screen 0 1280x1024x24" "$runner" "$@"
status=$?
"$runner" --end-session
exit $status
