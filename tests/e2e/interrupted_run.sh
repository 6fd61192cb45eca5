#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ends a run in the real window program at a moment when it used to go on or leave a file behind:
#   close-save:    the main window closed while the run's save dialog is open
#   close-message: the main window closed while the run's message box is open
#   term-save:     SIGTERM while the result is being written
#   term-idle, hup-idle, int-idle, close-idle: the signal, or the close button, with both files
#                  chosen and no run
# GTK drops a close request for a window outside a modal dialog's grab; the program must still end
# (status 0) with nothing saved. A signal during the save must leave nothing in the folder, and the
# program must end by that signal. However the program ends, the desktop's recently-used list is as
# it was: the dialogs add nothing to it, and nothing writes it at the end.
# Usage: interrupted_run.sh TORVEK X11_PROBE MODE
# (on an X display and a session bus, e.g. under run_in_xvfb.sh dbus-run-session --)
set -euo pipefail

program=$(realpath "$1")
probe=$(realpath "$2")
mode=$3
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
lexicon=$(dirname "$program")/sample.TLex

mkdir "$work/data"
phrase="able about"
case $mode in
  close-save | *-idle) head -c 100000 /dev/urandom >"$work/data/source.bin" ;;
  close-message) phrase="qqqqq zzzzz" ;&  # no word of the sample lexicon: no key data
  term-save) truncate -s 512M "$work/data/source.bin" ;;  # sparse: a long save, no disk read
  *) fail "unknown mode $mode" ;;
esac
recent=${XDG_DATA_HOME:-$HOME/.local/share}/recently-used.xbel
mkdir -p "$(dirname "$recent")"
cat >"$recent" <<'LIST'
<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///elsewhere/kept.txt" added="2026-01-01T00:00:00Z" modified="2026-01-01T00:00:00Z" visited="2026-01-01T00:00:00Z"/>
</xbel>
LIST
cp "$recent" "$work/recent.before"

start_window "$work"
idle=()
[[ $mode != *-idle ]] || idle=(--no-run)
drive_run "${idle[@]}" "$lexicon" "$work/data/source.bin" "$phrase"

expected_status=0
case $mode in
  close-save)
    find_window "Save file as" >/dev/null
    "$probe" close "$window" ;;
  close-message)
    find_window "$title" >/dev/null
    "$probe" close "$window" ;;
  term-save)
    dialog=$(find_window "Save file as")
    xdotool windowfocus --sync "$dialog"
    xdotool key ctrl+a
    xdotool type --delay 40 -- "$work/data/result.bin"
    # The save is quick, so the signal is sent from a tight loop the moment the program holds a
    # file open in the data folder other than the source: the result being written.
    # It says when it watches: started after the Return, it could miss a save that is over in a
    # tenth of a second.
    python3 - "$pid" "$work/data/" "$work/watching" <<'WATCH' &
import os, signal, sys, time
pid, data, ready = int(sys.argv[1]), sys.argv[2], sys.argv[3]
deadline = time.monotonic() + 60
open(ready, "w").close()
while time.monotonic() < deadline:
    if os.path.exists(data + "result.bin"):
        sys.exit("the result was saved before the signal could be sent")
    try:
        descriptors = os.listdir(f"/proc/{pid}/fd")
    except FileNotFoundError:
        sys.exit("the program ended before it wrote the result")
    for fd in descriptors:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith(data) and target != data + "source.bin":
            os.kill(pid, signal.SIGTERM)
            sys.exit(0)
sys.exit("the result was never written")
WATCH
    watcher=$!
    for _ in $(seq 1 200); do
      [[ -e $work/watching ]] && break
      sleep 0.05
    done
    [[ -e $work/watching ]] || fail "the watch did not start"
    xdotool key Return
    wait "$watcher" || fail "no signal was sent while the result was written"
    expected_status=$((128 + 15)) ;;
  close-idle)
    "$probe" close "$window" ;;
  *-idle)
    signal=${mode%-idle}
    kill -"${signal^^}" "$pid"
    expected_status=$((128 + $(kill -l "${signal^^}"))) ;;
esac

for _ in $(seq 1 1200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end ($mode)"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq $expected_status ]] || fail "the program ended with status $status, not $expected_status"
left=$(ls -A "$work/data")
[[ $left == source.bin ]] || fail "the run left files behind: $left"
cmp -s "$recent" "$work/recent.before" || fail "the recently-used list changed: $(cat "$recent")"
echo "interrupted_run.sh ($mode): the program ended with status $status and nothing saved"
