#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Encrypts and then decrypts a file in the real window program with the keyboard alone: Tab and
# Shift+Tab between the controls, Space and Return on the pictures, the arrow keys in the direction
# group, Return in the phrase field, and the real file choosers and message boxes answered by
# typing. Without a window manager nobody hands the focus back to the main window when a dialog
# closes, so the script does that, as a window manager would.
# Usage: keyboard_run.sh TORVEK TORVEK_CLI X11_PROBE dialogs|arguments
#   dialogs:   both files chosen in the open dialogs, reached from the keyboard
#   arguments: both files named on the command line, as a file manager opens them
# (on an X display, e.g. under run_in_xvfb.sh)
set -euo pipefail

program=$(realpath "$1")
cli=$(realpath "$2")
probe=$(realpath "$3")
mode=$4
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
lexicon=$(dirname "$program")/sample.TLex

keys() {
  xdotool key --delay 60 "$@"
}
back_to_window() {
  xdotool windowfocus --sync "$window"
}

mkdir -p "$work/data"
# Text, as a user's files mostly are: random bytes would look like a wrong key's result, and the
# window would ask before saving them.
seq 1 9000 | sed 's/^/Line of the report, number /' >"$work/data/report.txt"
phrase="able about above accept"
sealed=$work/data/sealed.bin
opened=$work/data/opened.txt

case $mode in
  dialogs) pass1=321 pass2=9 named=() ;;
  arguments) pass1=0 pass2=0 named=("$lexicon" data/report.txt) ;;
  *) fail "unknown mode $mode" ;;
esac
launch_window "$work" "${named[@]}"

# The phrase field has the focus from the start.
type_text "$phrase"
if [[ $mode == dialogs ]]; then
  keys Tab space # the lexicon picture
  answer_open "$lexicon"
  back_to_window
  keys Tab Return # the source picture
  answer_open "$work/data/report.txt"
  back_to_window
  keys Tab # Pass 1, its text selected
  type_text "$pass1"
  keys Tab # Pass 2
  type_text "$pass2"
  keys Tab Tab space # the direction group, then Run
else
  keys Return # Return in the phrase field runs
fi
answer_save "$sealed"
answer_message
[[ -f $sealed ]] || fail "encrypting saved no $sealed"
TORVEK_PHRASE=$phrase "$cli" encrypt -q -l "$lexicon" -1 "$pass1" -2 "$pass2" \
  -o "$work/cli.Tv2" "$work/data/report.txt"
cmp "$sealed" "$work/cli.Tv2" || fail "the window's encryption differs from torvek-cli's"

back_to_window
if [[ $mode == dialogs ]]; then
  # From Run back to the direction group, where Down chooses "Backward (Decrypt)"; then back to
  # the source picture for the encrypted file, and to the phrase field, where Return runs.
  keys shift+Tab Down shift+Tab shift+Tab shift+Tab Return
  answer_open "$sealed"
  back_to_window
  keys shift+Tab shift+Tab Return
else
  # From the phrase field forward to the direction group, whose Down chooses decrypting, and on to
  # Run; the source is still the original, so decrypting it gives other bytes, as documented, and
  # the window asks first whether to save what does not look like the text that the name promises.
  keys Tab Tab Tab Tab Tab Down Tab space
  answer_question accept s
fi
answer_save "$opened"
answer_message
if [[ $mode == dialogs ]]; then
  cmp "$opened" "$work/data/report.txt" || fail "decrypting did not restore the source"
else
  TORVEK_PHRASE=$phrase "$cli" decrypt -q --keep-anyway -l "$lexicon" -o "$work/cli.out" \
    "$work/data/report.txt" 2>/dev/null
  cmp "$opened" "$work/cli.out" || fail "the window's decryption differs from torvek-cli's"
fi

"$probe" close "$window"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status"
echo "keyboard_run.sh ($mode): encrypted and decrypted with the keyboard alone"
