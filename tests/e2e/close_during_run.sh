#!/bin/bash
# Closes the real window program while a run is under way: the program must end with status 0,
# having offered no save dialog and written nothing. The source is large enough (sparse, so it
# costs no disk) that loading and passing it outlasts the close request sent right after the click,
# with time to spare for the repeated requests below.
# Usage: close_during_run.sh TORVEK X11_PROBE   (on an X display, e.g. under run_in_xvfb.sh)
set -euo pipefail

program=$(realpath "$1")
probe=$(realpath "$2")
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
lexicon=$(dirname "$program")/sample.TLex

mkdir "$work/data"
truncate -s 1536M "$work/data/large.bin"

(cd "$work" && exec "$program") &
pid=$!
window=$(find_window "Torvek V2 Cipher Engine")
xdotool windowfocus --sync "$window"

for choice in "181 85|$lexicon" "485 85|$work/data/large.bin"; do
  IFS='|' read -r point path <<<"$choice"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $point click 1
  dialog=$(find_window "Open existing file")
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+l ctrl+a
  xdotool type --delay 40 -- "$path"
  xdotool key Return
  for _ in $(seq 1 400); do
    xdotool search --onlyvisible --name '^Open existing file$' >/dev/null 2>&1 || break
    sleep 0.05
  done
done
xdotool mousemove --window "$window" 333 20 click 1
xdotool type --delay 40 -- "able about"

xdotool mousemove --window "$window" 408 325 click 1 # Run
"$probe" close "$window"

for i in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  if xdotool search --onlyvisible --name '^Save file as$' >/dev/null 2>&1; then
    fail "the save dialog was offered: the run went on after the window was closed"
  fi
  # Asked again now and then, as a user would click again, when the program has not yet gone.
  if ((i % 10 == 0)); then "$probe" close "$window" 2>/dev/null || true; fi
  sleep 0.05
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after its window was closed"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status"
left=$(ls -A "$work/data")
[[ $left == large.bin ]] || fail "the closed run left files behind: $left"
echo "close_during_run.sh: closing the window during a run ended the program with nothing saved"
