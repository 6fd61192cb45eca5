#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times runs in the window against torvek-cli's whole command on the same file, lexicon, phrase
# and start indices, in alternating rounds, and prints the medians and the median of the rounds'
# ratios (window / torvek-cli), in two ways:
#  - the real program (build-test/torvek) on a virtual screen, driven as a user drives it, with
#    the real GTK dialogs: from the click on Run to the moment the save dialog shows;
#  - bench/gui_run: the program's start-up and TForm1 in one process, every dialog answered at
#    once, from the click on Run to the save dialog's request, and to "Operation Complete." (the
#    save included).
# Both outputs are compared with torvek-cli's byte for byte.
# PARTS="real" or PARTS="in-process" runs one of the two ways only. With MEMORY=1 the in-process
# runs also print their peak resident memory (the result held in memory is in it: it is read
# back for the save).
# Usage: bench/gui_speed.sh [MiB] [rounds] [tables]   (default 256 MiB, 5 rounds, 12 tables; needs
# build-test/ from scripts/test or TORVEK_BUILD, xdotool, and AT-SPI to find the window's controls
# by name)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z ${TORVEK_BENCH_SCREEN:-} ]]; then
  exec "$root/tests/widgets/run_in_xvfb.sh" dbus-run-session -- env TORVEK_BENCH_SCREEN=1 \
    bash "$0" "$@"
fi
mib=${1:-256}
rounds=${2:-5}
tables=${3:-12}
build=${TORVEK_BUILD:-$root/build-test}
cli=$build/torvek-cli
program=$build/torvek
gui=$build/bench/gui_run
probe=$build/tests/e2e/torvek_x11_probe
# shellcheck source=tests/e2e/lib.sh
source "$root/tests/e2e/lib.sh"

# One word whose chunk holds the tables.
lexicon=$work/bench.TLex
printf 'word\n' >"$work/words"
"$cli" lexicon create "$lexicon" -w "$work/words" --tables "$tables" --chunks 1 >/dev/null
phrase=word
export TORVEK_PHRASE=$phrase
pass1=321
pass2=6543
# Text of random letters: random bytes would look like a wrong key's result, and the window would
# ask before the save dialog that the rounds time.
head -c "$((mib * 786432))" /dev/urandom | base64 -w 0 >"$work/source"
# On disk before the first round: its writeback would otherwise land in the rounds' own flushes.
sync "$work/source"

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN {printf "%.3f\n", e - s}'; }
cli_run() {  # direction input output
  "$cli" "$1" -q -f -l "$lexicon" -1 "$pass1" -2 "$pass2" -o "$3" "$2"
}

report() {  # label direction window-times cli-times
  local label=$1 direction=$2 paired
  echo "  torvek-cli: $(tr '\n' ' ' <"$4")" >&2
  echo "  window:     $(tr '\n' ' ' <"$3")" >&2
  # Each round's two runs share the machine's load of the moment, so their ratio is steadier
  # than the ratio of the medians when others use the disk or the cores.
  paired=$(paste "$3" "$4" | awk '{printf "%.3f\n", $1 / $2}' | median)
  printf '%s, %s %d MiB, %d tables, median of %d: torvek-cli %.3f s, window %.3f s; median of the rounds'"'"' ratios %.2f\n' \
    "$label" "$direction" "$mib" "$tables" "$rounds" "$(median <"$4")" "$(median <"$3")" "$paired"
}

# Where the window's controls are, from AT-SPI, in a window of its own: the timed ones run without
# the accessibility bridge, which the figures would otherwise include.
start_window "$work"
"$probe" close "$window"
wait "$pid" || true
pid=

# The real program: choices and fields as a user makes them, then the timed clicks on Run.
real_window() {  # direction input
  local direction=$1 input=$2 start seen
  launch_window "$work"
  drive_run --no-run "$lexicon" "$input" "$phrase" "Pass 1 initial index=$pass1" \
    "Pass 2 initial index=$pass2"
  if [[ $direction == decrypt ]]; then press "Backward (Decrypt)"; else press "Forward (Encrypt)"; fi
  : >"$work/window.times"
  : >"$work/cli.times"
  for ((round = 0; round <= rounds; round++)); do
    start=$EPOCHREALTIME
    cli_run "$direction" "$input" "$work/cli.out"
    seconds "$start" "$EPOCHREALTIME" >>"$work/cli.times"
    "$probe" await "Save file as" 600 >"$work/seen" &
    local awaiting=$!
    start=$EPOCHREALTIME
    press Run
    wait "$awaiting"
    seen=$(cat "$work/seen")
    seconds "$start" "$seen" >>"$work/window.times"
    dialog=$(find_window "Save file as")
    xdotool windowfocus --sync "$dialog"
    if ((round == rounds)); then
      # The last round saves, to compare the bytes; it is not counted.
      xdotool key ctrl+a
      xdotool type --delay 20 -- "$work/window.out"
      xdotool key Return
    else
      xdotool key Escape
    fi
    wait_gone "Save file as"
    box=$(find_window "$(basename "$program")")
    xdotool windowfocus --sync "$box"
    xdotool key Return
    wait_gone "$(basename "$program")"
  done
  "$probe" close "$window"
  wait "$pid" || true
  pid=
  cmp "$work/window.out" "$work/cli.out" || fail "the window's $direction differs from torvek-cli's"
  # The unsaved last round is left out of the figures.
  head -n "$rounds" "$work/window.times" >"$work/w" && mv "$work/w" "$work/window.times"
  head -n "$rounds" "$work/cli.times" >"$work/c" && mv "$work/c" "$work/cli.times"
  report "real window, click on Run to the save dialog" "$direction" "$work/window.times" \
    "$work/cli.times"
}

# The in-process driver, the save included.
in_process() {  # direction input
  local direction=$1 input=$2 start
  : >"$work/gui.times"
  : >"$work/cli.times"
  for _ in $(seq 1 "$rounds"); do
    start=$EPOCHREALTIME
    cli_run "$direction" "$input" "$work/cli.out"
    seconds "$start" "$EPOCHREALTIME" >>"$work/cli.times"
    if [[ ${MEMORY:-0} == 1 ]]; then
      /usr/bin/time -f '%M' -o "$work/memory" \
        "$gui" "$direction" "$lexicon" "$input" "$work/gui.out" "$pass1" "$pass2" >>"$work/gui.times"
      echo "  window's peak resident memory: $(($(cat "$work/memory") / 1024)) MiB" >&2
    else
      "$gui" "$direction" "$lexicon" "$input" "$work/gui.out" "$pass1" "$pass2" >>"$work/gui.times"
    fi
  done
  cmp "$work/cli.out" "$work/gui.out" || fail "the window's $direction differs from torvek-cli's"
  cut -d' ' -f1 "$work/gui.times" >"$work/gui.to-save"
  cut -d' ' -f2 "$work/gui.times" >"$work/gui.to-end"
  report "in process, dialogs answered at once, click on Run to the save dialog" "$direction" \
    "$work/gui.to-save" "$work/cli.times"
  report "in process, dialogs answered at once, to \"Operation Complete.\" (the save included)" \
    "$direction" "$work/gui.to-end" "$work/cli.times"
}

cat "$work/source" >/dev/null  # into the page cache
cli_run encrypt "$work/source" "$work/sealed"
if [[ ${PARTS:-real in-process} == *real* ]]; then
  real_window encrypt "$work/source"
  real_window decrypt "$work/sealed"
fi
if [[ ${PARTS:-real in-process} == *in-process* ]]; then
  in_process encrypt "$work/source"
  in_process decrypt "$work/sealed"
fi
