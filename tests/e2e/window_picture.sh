#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# README's picture of the window is made by scripts/render-pictures --window from the real program:
# the script still makes it, and the picture in docs/ still shows the window as it is (its size,
# its colours at known points, the sample's notes in Memo1), so that a changed window shows here
# until the picture is made again.
# Usage: window_picture.sh SOURCE_DIR BUILD_DIR X11_PROBE
set -euo pipefail

source_dir=$(realpath "$1")
build=$(realpath "$2")
probe=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/torvek-picture-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$source_dir/scripts/render-pictures" --window "$build" "$work/window.png" >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; echo "FAIL: scripts/render-pictures --window failed" >&2; exit 1; }

failures=0
for picture in "$work/window.png" "$source_dir/docs/window.png"; do
  what=${picture/#$work/a fresh picture:}
  size=$(file -b "$picture" | grep -oE '[0-9]+ x [0-9]+' | head -n1)
  if [[ $size != "542 x 387" ]]; then
    echo "FAIL: $what is $size, not the window's 542 x 387" >&2
    failures=$((failures + 1))
    continue
  fi
  # Point, expected colour, what lies there (as tests/e2e/window.sh checks the live window).
  for check in "535 380|128 128 128|the gray window" "520 20|166 202 240|Edit1's sky blue" \
    "426 66|166 202 240|Edit2's sky blue" "260 330|238 238 255|Memo1's background"; do
    IFS='|' read -r point colour name <<<"$check"
    # shellcheck disable=SC2086
    got=$("$probe" pixel "$picture" $point)
    if [[ $got != "$colour" ]]; then
      echo "FAIL: $what: $name at $point is $got, not $colour" >&2
      failures=$((failures + 1))
    fi
  done
  if [[ $("$probe" differ "$picture" 12 236 270 60 238 238 255) -eq 0 ]]; then
    echo "FAIL: $what: Memo1 shows no notes" >&2
    failures=$((failures + 1))
  fi
done
[[ $failures -eq 0 ]] || { echo "Make the picture again: scripts/render-pictures --window" >&2; exit 1; }
echo "window_picture.sh: the script makes the picture, and docs/window.png shows the window"
