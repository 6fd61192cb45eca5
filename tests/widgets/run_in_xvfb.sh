#!/bin/bash
# Runs one command on a virtual X screen of its own, with a home directory of its own, so that GUI
# tests never share a display, a clipboard or a recently-used list. Usage: run_in_xvfb.sh [--dpi N] CMD...
set -euo pipefail

dpi=96
if [[ ${1:-} == --dpi ]]; then
  dpi=$2
  shift 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/torvek-xvfb.XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home/.local/share"
mkfifo "$work/displayfd"
# -displayfd lets the server take the first free display number and tell us once it accepts
# connections, which avoids both guessing numbers and waiting for a fixed time.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi "$dpi" -nolisten tcp 3>"$work/displayfd" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r display <"$work/displayfd"; then
  cat "$work/xvfb.log" >&2
  echo "run_in_xvfb: the X server did not start" >&2
  exit 1
fi

status=0
DISPLAY=":$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" \
  NO_AT_BRIDGE=1 "$@" || status=$?
exit "$status"
