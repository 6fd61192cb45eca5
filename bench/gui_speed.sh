#!/usr/bin/env bash
# Times a run in the window against torvek-cli on the same file, lexicon, phrase and start
# indices, in alternating rounds, and prints the medians, their ratio (window / torvek-cli) and
# the median of each round's ratio.
# The window run is bench/gui_run: the real program's start-up and TForm1 on a virtual screen of
# its own, the Run picture clicked and timed until "Operation Complete.", every dialog answered at
# once; torvek-cli is timed as a whole process. Both outputs are compared byte for byte.
# Usage: bench/gui_speed.sh [MiB] [rounds]   (default 256 MiB, 5 rounds; needs build-test/ from scripts/test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-256}
rounds=${2:-5}
cli=$root/build-test/torvek-cli
gui=$root/build-test/bench/gui_run
lexicon=$root/build-test/sample.TLex
xvfb=$root/tests/widgets/run_in_xvfb.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Six words of the sample lexicon: twelve tables.
export TORVEK_PHRASE="able about above accept across act"
pass1=321
pass2=6543
head -c "$((mib << 20))" /dev/urandom >"$work/source"
# On disk before the first round: its writeback would otherwise land in the rounds' own flushes.
sync "$work/source"

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

measure() {  # direction input
  local direction=$1 input=$2 start end
  cat "$input" >/dev/null  # into the page cache
  : >"$work/cli.times"
  : >"$work/gui.times"
  for _ in $(seq 1 "$rounds"); do
    start=$EPOCHREALTIME
    "$cli" "$direction" -q -f -l "$lexicon" -1 "$pass1" -2 "$pass2" -o "$work/cli.$direction" "$input"
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f\n", e - s}' >>"$work/cli.times"
    "$xvfb" "$gui" "$direction" "$lexicon" "$input" "$work/gui.$direction" "$pass1" "$pass2" \
      >>"$work/gui.times"
  done
  cmp "$work/cli.$direction" "$work/gui.$direction" || {
    echo "the window's $direction differs from torvek-cli's" >&2
    exit 1
  }
  local cli_median gui_median paired
  cli_median=$(median <"$work/cli.times")
  gui_median=$(median <"$work/gui.times")
  echo "  torvek-cli: $(tr '\n' ' ' <"$work/cli.times")" >&2
  echo "  window:     $(tr '\n' ' ' <"$work/gui.times")" >&2
  # Each round's two runs share the machine's load of the moment, so their ratio is steadier
  # than the ratio of the medians when others use the disk or the cores.
  paired=$(paste "$work/gui.times" "$work/cli.times" | awk '{printf "%.3f\n", $1 / $2}' | median)
  awk -v d="$direction" -v m="$mib" -v c="$cli_median" -v g="$gui_median" -v n="$rounds" \
    -v p="$paired" \
    'BEGIN {printf "%s %d MiB, median of %d: torvek-cli %.3f s, window %.3f s, ratio %.2f;" \
            " median of the rounds'"'"' ratios %.2f\n", d, m, n, c, g, g / c, p}'
}

measure encrypt "$work/source"
measure decrypt "$work/cli.encrypt"
cmp "$work/gui.decrypt" "$work/source" && echo "round trip identical"
