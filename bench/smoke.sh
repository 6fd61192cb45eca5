#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark program once on small inputs and checks what each gives, so that none stops
# working unseen between measurements. It measures nothing: its times mean nothing.
# Usage: bench/smoke.sh BUILD_DIR [XVFB_RUN]   (with XVFB_RUN, gui_run on a virtual screen too)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/smoke.sh BUILD_DIR [XVFB_RUN]}" && pwd)
xvfb_run=${2:-}
cli=$build/torvek-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/torvek-bench-smoke.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "bench smoke: $*" >&2; exit 1; }

# Every benchmark of the passes, on 1 MiB, each once.
TORVEK_BENCH_MIB=1 "$build/bench/cipher_bench" --benchmark_min_time=0 >"$work/passes" 2>&1 ||
  { cat "$work/passes" >&2; fail "cipher_bench failed"; }
expected=$("$build/bench/cipher_bench" --benchmark_list_tests | wc -l)
ran=$(grep -c '^BM_' "$work/passes" || true)
[[ $ran -eq $expected ]] || fail "cipher_bench ran $ran of its $expected benchmarks"

"$build/bench/cipher_memory" 4 12 | grep -q '^source 4 MiB, key 12 tables: peak' ||
  fail "cipher_memory printed no peak"

# A lexicon and a file, ciphered by the whole-file path and by the window as the commands do.
printf 'alpha\nbeta\n' >"$work/words"
"$cli" lexicon create "$work/l.TLex" -w "$work/words" --tables 3 --chunks 2 >/dev/null
head -c 3000001 /dev/urandom >"$work/plain"
export TORVEK_PHRASE="alpha beta"
"$cli" encrypt -q -l "$work/l.TLex" -1 1 -2 2 -o "$work/by-cli" "$work/plain"
"$build/bench/whole_file_cipher" encrypt "$work/l.TLex" "$work/plain" "$work/whole" >/dev/null
cmp -s "$work/whole" "$work/by-cli" || fail "whole_file_cipher encrypted otherwise than torvek-cli"
"$build/bench/whole_file_cipher" decrypt "$work/l.TLex" "$work/whole" "$work/back" >/dev/null
cmp -s "$work/back" "$work/plain" || fail "whole_file_cipher did not decrypt its own result"
if [[ -n $xvfb_run && -x $build/bench/gui_run ]]; then
  "$xvfb_run" "$build/bench/gui_run" encrypt "$work/l.TLex" "$work/plain" "$work/by-window" 1 2 \
    >/dev/null || fail "gui_run did not reach \"Operation Complete.\""
  cmp -s "$work/by-window" "$work/by-cli" || fail "gui_run encrypted otherwise than torvek-cli"
fi

# torvek-cli against the whole-file path, and the window against torvek-cli, on 1 MiB; each
# compares the outputs byte for byte and fails when they differ.
TORVEK_BUILD=$build bash "$root/bench/cli_speed.sh" 1 >"$work/cli_speed" 2>&1 ||
  { cat "$work/cli_speed" >&2; fail "cli_speed.sh failed"; }
grep -q '^round trip identical' "$work/cli_speed" ||
  { cat "$work/cli_speed" >&2; fail "cli_speed.sh compared nothing"; }
if [[ -n $xvfb_run ]]; then
  TORVEK_BUILD=$build bash "$root/bench/gui_speed.sh" 1 1 2 >"$work/gui_speed" 2>&1 ||
    { cat "$work/gui_speed" >&2; fail "gui_speed.sh failed"; }
  [[ $(grep -c 'median of 1: torvek-cli' "$work/gui_speed") -eq 6 ]] ||
    { cat "$work/gui_speed" >&2; fail "gui_speed.sh measured less than both ways both directions"; }
fi

# The comparison with the other tools, each way it measures, on 1 MiB once; torvek-cli with
# one table and with two; the second time on one CPU.
for setting in "" "REPLACE=1 BUSY=1 NOVEC=0 PEERS=gpg"; do
  cpus=()
  [[ -n $setting ]] && cpus=(--cpus 0)
  env $setting TORVEK_CLI="$cli" bash "$root/bench/peers.sh" "${cpus[@]}" 1 1 "1 2" \
    >"$work/peers" 2>&1 || { cat "$work/peers" >&2; fail "peers.sh failed ($setting)"; }
  grep -q '^| 1 MiB | decrypt | [0-9.]* | [0-9.]* (' "$work/peers" ||
    { cat "$work/peers" >&2; fail "peers.sh gave no figures ($setting)"; }
  [[ $(grep -c '^| 1 MiB | decrypt | ' "$work/peers") -eq 3 ]] ||
    { cat "$work/peers" >&2; fail "peers.sh gave no ratio to cp ($setting)"; }
  grep -q "^Every command on ${cpus[1]:+CPUs ${cpus[1]} only}" "$work/peers" ||
    { cat "$work/peers" >&2; fail "peers.sh did not say which CPUs ($setting)"; }
done

# A corpus of the test samples, one type each, with the corpus script's lexicon names.
mkdir -p "$work/corpus/lexicons"
for sample in "$root"/tests/judge/samples/*.*; do
  name=$(basename "$sample")
  mkdir -p "$work/corpus/files/${name##*.}"
  cp "$sample" "$work/corpus/files/${name##*.}/001-$name"
done
words=$root/data/sample-words.txt
for lexicon in a b; do
  "$cli" lexicon create "$work/corpus/lexicons/$lexicon.TLex" -w "$words" >/dev/null
  "$cli" lexicon create "$work/corpus/lexicons/small-$lexicon.TLex" -w "$words" --chunks 2 \
    --tables 2 >/dev/null
done
"$build/bench/plausibility_measure" "$work/corpus" --small >"$work/judged" 2>&1 ||
  { cat "$work/judged" >&2; fail "plausibility_measure failed"; }
grep -q 'False alarms' "$work/judged" || { cat "$work/judged" >&2; fail "no false alarm figure"; }
echo "bench smoke: every benchmark program ran"
