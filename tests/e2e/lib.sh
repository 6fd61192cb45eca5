# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Shared by the end-to-end scripts, which source it after setting $program: a work directory removed
# on exit together with the program under test ($pid), failure reports, polling for windows by
# name, and the user's moves in the main window ($window) and its dialogs.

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

# A click at a point of the main window's client area (pixels of the control table).
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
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

# Replaces a field's text: a click into it, all selected, the new text typed.
set_field() {
  click "$1" "$2"
  xdotool key ctrl+a
  if [[ -n $3 ]]; then type_text "$3"; else xdotool key BackSpace; fi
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
