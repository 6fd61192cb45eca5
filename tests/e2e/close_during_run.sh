#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Closes the real window program while a run is under way: one close request right after the
# click on Run must end the program with status 0, having offered no save dialog and written
# nothing. The source is large enough (sparse, so it costs no disk) that loading and passing it
# outlasts the close request.
# Usage: close_during_run.sh TORVEK X11_PROBE
# (on an X display and a session bus, e.g. under run_in_xvfb.sh dbus-run-session --)
set -euo pipefail

program=$(realpath "$1")
probe=$(realpath "$2")
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
lexicon=$(dirname "$program")/sample.TLex

mkdir "$work/data"
truncate -s 1536M "$work/data/large.bin"

start_window "$work"
drive_run "$lexicon" "$work/data/large.bin" "able about"
# One request, as one click on the close button makes: it must never be lost.
"$probe" close "$window"

for _ in $(seq 1 1200); do
  kill -0 "$pid" 2>/dev/null || break
  if xdotool search --onlyvisible --name '^Save file as$' >/dev/null 2>&1; then
    fail "the save dialog was offered: the run went on after the window was closed"
  fi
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
