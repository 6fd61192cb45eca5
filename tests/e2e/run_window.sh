#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Encrypts and then decrypts a file in the real window program as a user does: clicks on the
# pictures, paths typed into the real file choosers, the phrase and start indices typed into the
# fields, the save dialog and the closing message answered from the keyboard. The encrypted file
# must equal what torvek-cli makes of the same inputs, the decrypted one the original. Decrypting
# report.pdf.Tv2 with a wrong phrase then asks whether to save a result that does not look like a
# PDF, before the save dialog (nothing is asked with the right phrase).
# Usage: run_window.sh TORVEK TORVEK_CLI X11_PROBE typed|suggested
#   typed:     start indices left at 0, every output path typed into the save dialog
#   suggested: start indices typed, the save dialog's suggestion accepted as it is when encrypting
# (on an X display and a session bus, e.g. under run_in_xvfb.sh dbus-run-session --)
set -euo pipefail

program=$(realpath "$1")
cli=$(realpath "$2")
probe=$(realpath "$3")
mode=$4
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
lexicon=$(dirname "$program")/sample.TLex

finish_run() {  # output path typed into the save dialog, or empty for the suggestion
  answer_save "$1"
  answer_message
}

mkdir -p "$work/data"
# A real PDF's first bytes, then enough more for the bar to move.
cat "$(dirname "$0")/../judge/samples/report.pdf" >"$work/data/report.pdf"
head -c 300000 /dev/urandom >>"$work/data/report.pdf"
phrase="able about above accept"
case $mode in
  typed)
    pass1=0 pass2=0
    sealed=$work/data/sealed.bin ;;
  suggested)
    pass1=123 pass2=45678
    sealed=$work/data/report.pdf.Tv2 ;;
  *) fail "unknown mode $mode" ;;
esac

start_window "$work"
if [[ $mode == suggested ]]; then
  drive_run "$lexicon" "$work/data/report.pdf" "$phrase" \
    "Pass 1 initial index=$pass1" "Pass 2 initial index=$pass2"
  finish_run ""
else
  drive_run "$lexicon" "$work/data/report.pdf" "$phrase"
  finish_run "$sealed"
fi
[[ -f $sealed ]] || fail "encrypting saved no $sealed"

TORVEK_PHRASE=$phrase "$cli" encrypt -q -l "$lexicon" -1 "$pass1" -2 "$pass2" \
  -o "$work/cli.Tv2" "$work/data/report.pdf"
cmp "$sealed" "$work/cli.Tv2" || fail "the window's encryption differs from torvek-cli's"
cmp -s "$sealed" "$work/data/report.pdf" && fail "the encrypted file equals the source"

press "Backward (Decrypt)"
press "Choose the file to encrypt or decrypt"
answer_open "$sealed"
press Run
finish_run "$work/data/opened.pdf"
cmp "$work/data/opened.pdf" "$work/data/report.pdf" || fail "decrypting did not restore the source"

# A wrong phrase, where the source's name promises a PDF: the window asks before the save dialog,
# and Return takes the default, "Don't save", which ends the run as a cancelled save dialog does.
if [[ $mode == suggested ]]; then
  set_field "Mnemonic phrase" "about able above accept"
  press Run
  find_window "$title" >/dev/null
  xdotool search --onlyvisible --name "^Save file as\$" >/dev/null 2>&1 &&
    fail "the save dialog came before the question"
  answer_question decline
  answer_message
  xdotool search --onlyvisible --name "^Save file as\$" >/dev/null 2>&1 &&
    fail "the save dialog came after \"Don't save\""
fi

# The bar stands at 100 after the run: navy up to its right end. Polled, as drawing may lag.
bar=
for _ in $(seq 1 200); do
  "$probe" snapshot "$window" "$work/after.png" && bar=$("$probe" pixel "$work/after.png" 525 362)
  [[ $bar == "0 0 128" ]] && break
  sleep 0.05
done
[[ $bar == "0 0 128" ]] || fail "the progress bar's right end is $bar, not navy"

"$probe" close "$window"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "the program ended with status $status"
echo "run_window.sh ($mode): encrypted as torvek-cli does and decrypted back to the original"
