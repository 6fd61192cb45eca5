# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Shared by the end-to-end scripts, which source it after setting $program: a work directory removed
# on exit together with the program under test ($pid), failure reports, polling for windows by
# name, and the user's moves in the main window ($window) and its dialogs. The moves reach the
# window's controls by their accessible names, as AT-SPI places them (start_window), and are real
# clicks and keys there: what the tests check is the program as a user's pointer meets it.

window=
title=${program:+$(basename "$program")}
work=$(mktemp -d "${TMPDIR:-/tmp}/torvek-e2e.XXXXXX")
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Prints the id of a visible window named exactly $1, polling until one appears; the bound only
# keeps a failure from hanging. Fails when the program ends first.
find_window() {
  local id
  for _ in $(seq 1 600); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for a window named \"$1\""
    sleep 0.05
  done
  fail "no window named \"$1\" appeared"
}

# Waits until no visible window is named exactly $1.
wait_gone() {
  for _ in $(seq 1 400); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  fail "the window named \"$1\" did not close"
}

type_text() {
  xdotool type --delay 40 -- "$1"
}

# Types a path into the open dialog's location field and accepts it.
answer_open() {
  local dialog
  dialog=$(find_window "Open existing file")
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+l
  xdotool key ctrl+a
  type_text "$1"
  xdotool key Return
  wait_gone "Open existing file"
}

# Starts the program under test in the directory $1 with the further arguments, as a user starts
# it, sets $pid and $window, and gives the window the focus. The window's controls are found where
# start_window learned them.
program_env=()
launch_window() {
  local dir=$1
  shift
  (cd "$dir" && exec "${program_env[@]}" "$program" "$@") &
  pid=$!
  window=$(find_window "Torvek V2 Cipher Engine")
  xdotool windowfocus --sync "$window"
}

# launch_window with GTK's accessibility modules, on the accessibility bus of the session bus that
# the script runs on (dbus-run-session starts one); then learns from AT-SPI where the window's
# controls are, by their accessible names.
declare -A control_at=()
start_window() {
  local controls name x y
  [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || fail "no session bus: run this under dbus-run-session"
  # run_in_xvfb.sh keeps the bridge out of GUI tests that do not ask for it; this one does.
  local program_env=(env -u NO_AT_BRIDGE GTK_MODULES=gail:atk-bridge)
  launch_window "$@"
  # The distribution's Python, which python3-pyatspi is installed for.
  controls=$(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/at_spi.py" controls "$pid") ||
    fail "AT-SPI did not show where the window's controls are"
  while IFS=$'\t' read -r name x y; do
    control_at[$name]="$x $y"
  done <<<"$controls"
}

# A click on the main window's control of this accessible name, at its centre. Not AT-SPI's click
# action: that one comes on an idle callback, after X events already queued, so a close request sent
# right after it could be handled before the click, and a test of closing during a run would pass
# without a run.
press() {
  local at=${control_at[$1]:-}
  [[ -n $at ]] || fail "the window has no control named \"$1\""
  # shellcheck disable=SC2086 # "X Y"
  xdotool mousemove $at click 1
}

# Replaces the text of the field of that accessible name: a click into it, all selected, the new
# text typed.
set_field() {
  press "$1"
  xdotool key ctrl+a
  if [[ -n $2 ]]; then type_text "$2"; else xdotool key BackSpace; fi
}

# A run as a user starts one: the lexicon and the source chosen through their pictures and the open
# dialogs, the phrase typed into its field, then each further "NAME=TEXT" into the field of that
# name, and Run clicked; with --no-run first, all but the click.
# Usage: drive_run [--no-run] LEXICON SOURCE PHRASE [NAME=TEXT...]
drive_run() {
  local run=1 field
  if [[ $1 == --no-run ]]; then
    run=0
    shift
  fi
  press "Choose the lexicon"
  answer_open "$1"
  press "Choose the file to encrypt or decrypt"
  answer_open "$2"
  set_field "Mnemonic phrase" "$3"
  for field in "${@:4}"; do
    set_field "${field%%=*}" "${field#*=}"
  done
  [[ $run -eq 0 ]] || press Run
}

# Accepts the save dialog, with a typed path or, when none is given, its suggestion.
answer_save() {
  local dialog
  dialog=$(find_window "Save file as")
  xdotool windowfocus --sync "$dialog"
  if [[ -n ${1:-} ]]; then
    xdotool key ctrl+a
    type_text "$1"
  fi
  xdotool key Return
  wait_gone "Save file as"
}

# The closing message box, captioned with the application title; OK is its only button.
answer_message() {
  local box
  box=$(find_window "$title")
  xdotool windowfocus --sync "$box"
  xdotool key Return
  wait_gone "$title"
}

# The text of the box that the program shows, as AT-SPI reads it (start_window's programs only).
box_text() {
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/at_spi.py" box "$pid" ||
    fail "AT-SPI showed no box of the program"
}

# Answers a question box (captioned with the application title): "accept" with the second
# button's mnemonic (Alt and the letter given as $2), "decline" with Return, which the default
# button takes, or "escape".
answer_question() {
  local box
  box=$(find_window "$title")
  xdotool windowfocus --sync "$box"
  case $1 in
    accept) xdotool key "alt+$2" ;;
    decline) xdotool key Return ;;
    escape) xdotool key Escape ;;
  esac
  # This box, by its id: the next may well have the same title.
  for _ in $(seq 1 400); do
    xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | grep -qx "$box" || return 0
    sleep 0.05
  done
  fail "the question box did not close"
}
