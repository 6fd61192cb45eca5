#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A noticed mistake costs nothing in the real window program. Started as "open with" starts it,
# with a lexicon and an encrypted file, the window is set to decrypt. Then each box that asks
# before a mistake costs anything, answered by its default:
#   - a wrong phrase decrypts to what does not look like the PDF the name promises: "Don't save"
#     (Escape) offers no save dialog, so the good PDF beside it stays as it was, and the run ends
#     with "Nothing was saved.";
#   - saved anyway over a good file: after the save dialog, before anything is written, "Don't
#     replace" (Escape) keeps the file; "Replace anyway" writes the result;
#   - encrypting with a word that the lexicon lacks: "Stop" (Return), before any work;
#   - encrypting a source that looks encrypted already: "Stop" (Return), before any work, and
#     "Decrypt instead", which decrypts it.
# Usage: mistake_boxes.sh TORVEK TORVEK_CLI
# (on an X display and a session bus, e.g. under run_in_xvfb.sh dbus-run-session --)
set -euo pipefail

program=$(realpath "$1")
cli=$(realpath "$2")
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
lexicon=$(dirname "$program")/sample.TLex

# No window of that name appears within a second: the program asked nothing more.
none_appears() {
  for _ in $(seq 1 20); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && fail "$2"
    sleep 0.05
  done
}

mkdir -p "$work/data"
cp "$(dirname "$0")/../judge/samples/report.pdf" "$work/data/report.pdf"
phrase="able about above accept"
TORVEK_PHRASE=$phrase "$cli" encrypt -q -l "$lexicon" "$work/data/report.pdf"
cp "$work/data/report.pdf" "$work/good.pdf"

start_window "$work/data" "$lexicon" report.pdf.Tv2

# The phrase field has the focus, and Return in it runs; the encrypted file was named, so the run
# decrypts: the right phrase gives the PDF back.
type_text "$phrase"
xdotool key Return
answer_save "$work/opened.pdf"
answer_message
cmp "$work/opened.pdf" "$work/good.pdf" || fail "the window did not decrypt the file it was given"

# A wrong phrase: the question comes before the save dialog, and Escape answers "Don't save".
set_field "Mnemonic phrase" "about able above accept"
xdotool key Return
answer_question escape
[[ $(box_text) == "Nothing was saved." ]] || fail "the run did not end with \"Nothing was saved.\""
answer_message
none_appears "Save file as" "the save dialog came after \"Don't save\""
cmp "$work/data/report.pdf" "$work/good.pdf" || fail "the good PDF changed"

# Saved anyway, into the place of a good file: the file is evidence, and a second box asks before
# anything is written. Escape keeps the file.
cp "$work/good.pdf" "$work/data/keep.pdf"
press Run
answer_question accept s
answer_save "$work/data/keep.pdf"
[[ $(box_text) == *'Replace "keep.pdf" anyway?' ]] || fail "no question before the good file"
answer_question escape
[[ $(box_text) == "Nothing was saved." ]] || fail "the run did not end with \"Nothing was saved.\""
answer_message
cmp "$work/data/keep.pdf" "$work/good.pdf" || fail "\"Don't replace\" replaced the good file"
# "Replace anyway" writes the result.
press Run
answer_question accept s
answer_save "$work/data/keep.pdf"
answer_question accept r
answer_message
cmp -s "$work/data/keep.pdf" "$work/good.pdf" && fail "\"Replace anyway\" kept the good file"

# Encrypting, with a typing mistake in the phrase: asked before any work, and Return stops.
press "Forward (Encrypt)"
set_field "Mnemonic phrase" "able about abovve accept"
xdotool key Return
answer_question decline
none_appears "Save file as" "the run went on after \"Stop\""
none_appears "$title" "a box came after \"Stop\""

# Encrypting the encrypted file again, as a wrong direction in a hurry would: asked first too.
set_field "Mnemonic phrase" "$phrase"
xdotool key Return
answer_question decline
none_appears "Save file as" "the run went on after \"Stop\""
# "Decrypt instead" decrypts it, as was meant.
press Run
answer_question accept d
answer_save "$work/instead.pdf"
answer_message
cmp "$work/instead.pdf" "$work/good.pdf" || fail "\"Decrypt instead\" did not decrypt the file"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 143 ]] || fail "the program ended with status $status"
echo "mistake_boxes.sh: each noticed mistake was asked about, and its default cost nothing"
