#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the window program as a user does, finds its window by caption, checks its client size and
# the colours of a screenshot at a few known points, then closes it and expects exit status 0.
# Usage: window.sh TORVEK X11_PROBE [SCREENSHOT.png]   (on an X display, e.g. under run_in_xvfb.sh)
set -euo pipefail

program=$(realpath "$1")
probe=$(realpath "$2")
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
shot=${3:-$work/window.png}

(cd "$work" && exec "$program") &
pid=$!
window=$(find_window "Torvek V2 Cipher Engine")

read -r width height < <(xwininfo -id "$window" |
  awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
[[ "$width x $height" == "542 x 387" ]] || fail "client area is $width x $height, not 542 x 387"

# Point, expected colour, what lies there.
checks=(
  "535 380|128 128 128|the gray window"
  "520 20|166 202 240|Edit1's sky blue"
  "426 66|166 202 240|Edit2's sky blue"
  "260 330|238 238 255|Memo1's background"
)
# Returns the first check that the screenshot fails, or nothing.
first_failure() {
  local check point colour what got
  for check in "${checks[@]}"; do
    IFS='|' read -r point colour what <<<"$check"
    # shellcheck disable=SC2086
    got=$("$probe" pixel "$shot" $point)
    if [[ $got != "$colour" ]]; then
      echo "$what at $point is $got, not $colour"
      return
    fi
  done
}

# The first drawing may still be on its way on a busy machine: poll until it is complete.
failure="no screenshot taken"
for _ in $(seq 1 400); do
  if "$probe" snapshot "$window" "$shot"; then
    failure=$(first_failure)
    [[ -z $failure ]] && break
  fi
  sleep 0.05
done
[[ -z $failure ]] || fail "$failure"

# A close sent in the first moments after the window maps is at times not seen by the program on a
# loaded machine; what is checked is that closing ends it with status 0, so the request is repeated
# (as a user would click again) until the program has ended.
for _ in $(seq 1 100); do
  "$probe" close "$window" 2>/dev/null || true
  for _ in $(seq 1 20); do
    kill -0 "$pid" 2>/dev/null || break 2
    sleep 0.05
  done
done
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status after its window was closed"
echo "window.sh: the window came up as described and closed cleanly"
