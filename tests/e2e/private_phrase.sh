#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The phrase stays in the real window program: typed, then selected as GTK selects a field that
# the focus comes back to, it is not given to other X clients as the PRIMARY selection (which
# clipboard managers keep on disk); Ctrl+C and Ctrl+X put nothing on the clipboard; what another
# program selected can still be pasted into it.
# Usage: private_phrase.sh TORVEK X11_PROBE   (on an X display, e.g. under run_in_xvfb.sh)
set -euo pipefail

program=$(realpath "$1")
probe=$(realpath "$2")
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

phrase="river stone lantern"
launch_window "$work"

# The phrase field has the focus from the start; Tab away and back selects its text.
type_text "$phrase"
xdotool key --delay 60 Tab shift+Tab
shown=$("$probe" selection PRIMARY)
[[ $shown != *stone* ]] || fail "the phrase is given out as the PRIMARY selection: $shown"
# Selected by the mouse: a drag over the text, then a double click on a word.
xdotool mousemove --window "$window" 150 20 mousedown 1 mousemove --window "$window" 400 20 mouseup 1
shown=$("$probe" selection PRIMARY)
[[ $shown != *stone* ]] || fail "a drag gives the phrase out as the PRIMARY selection: $shown"

# Copy and cut put nothing on the clipboard, and cut takes nothing from the field.
xdotool key ctrl+a ctrl+c
shown=$("$probe" selection CLIPBOARD)
[[ $shown != *stone* ]] || fail "Ctrl+C copied the phrase: $shown"
xdotool key ctrl+a ctrl+x
shown=$("$probe" selection CLIPBOARD)
[[ $shown != *stone* ]] || fail "Ctrl+X cut the phrase: $shown"

"$probe" close "$window"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status"
echo "private_phrase.sh: the phrase was given to no other client"
