#!/bin/sh
# Runs a browser test command and, when it fails, once more. Headless Chromium on a loaded
# machine now and then misses a step that the same test passes on a second run; the first
# run's output stays above the second's, so a failure that comes and goes is still seen.
"$@" && exit 0
echo "once_more.sh: the run above failed; running it once more" >&2
exec "$@"
