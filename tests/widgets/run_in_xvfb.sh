#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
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
# Two servers started on one display number at once take each other's socket, and letting
# -displayfd pick the number races the same way; so a free number is chosen and its server started
# under one lock, released once -displayfd reports that the server accepts connections (nothing
# waits for a fixed time). The socket file marks a number in use, since -displayfd makes no lock.
exec {claim}>"${TMPDIR:-/tmp}/torvek-xvfb.lock"
flock "$claim"
display=
first=$((100 + RANDOM % 800))
for ((number = first; number < first + 200; number++)); do
  if [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; then
    continue
  fi
  rm -f "$work/displayfd"
  mkfifo "$work/displayfd"
  Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -dpi "$dpi" -nolisten tcp -noreset \
    3>"$work/displayfd" {claim}>&- >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if read -r display <"$work/displayfd"; then
    break
  fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  display=
done
exec {claim}>&-
if [[ -z $display ]]; then
  cat "$work/xvfb.log" >&2
  echo "run_in_xvfb: no X server could be started" >&2
  exit 1
fi

status=0
DISPLAY=":$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" \
  NO_AT_BRIDGE=1 "$@" || status=$?
if [[ $status -ne 0 && -s $work/xvfb.log ]]; then
  echo "run_in_xvfb: the X server on :$display said:" >&2
  cat "$work/xvfb.log" >&2
fi
exit "$status"
