# shellcheck shell=bash
# The checks every benchmark script makes before it starts: a bad setting or a missing tool
# stops it with a message naming the script. Sourced, not run.

die() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# need_positive NAME VALUE: stops unless VALUE is a whole number above zero.
need_positive() {
  case $2 in '' | *[!0-9]* | 0) die "$1 must be a positive number" ;; esac
}

# need_tools TOOL...: stops at the first tool that cannot be found.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool not found; run scripts/install-deps"
  done
}
