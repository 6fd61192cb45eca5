#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times torvek-cli against the programs a user would pick instead, as whole processes on files in
# memory (/dev/shm unless DIR is given), in alternating rounds: age (ChaCha20-Poly1305),
# openssl enc -aes-256-ctr, ccrypt and cp. Each figure is the median over the rounds of the ratio
# of a command's time to age's time in the same round, so drifts of the machine cancel out.
# Commands that are not installed are left out with a note.
# Usage: bench/peers.sh [ROUNDS] [SIZES_MIB] [TABLES] [DIR]
#        (defaults: 5 rounds, sizes "1 64 256 1024", tables "1 12 200", /dev/shm)
# Needs build/torvek-cli (bash scripts/build); apt-get install age ccrypt for the peers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
sizes=${2:-"1 64 256 1024"}
tables=${3:-"1 12 200"}
base=${4:-/dev/shm}
cli=${TORVEK_CLI:-$root/build/torvek-cli}
[[ -x $cli ]] || { echo "no $cli: build it first (bash scripts/build)" >&2; exit 1; }
work=$(mktemp -d "$base/torvek-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT

have() { command -v "$1" >/dev/null 2>&1; }
if ! have age; then echo "age is not installed: it is the measure of every ratio" >&2; exit 1; fi
peers=(openssl ccrypt cp)
for peer in openssl ccrypt; do
  have "$peer" || { echo "note: $peer is not installed and is left out" >&2; peers=("${peers[@]/$peer}"); }
done

# One word per key size, each a chunk of that many random permutation tables.
for t in $tables; do echo "t$t"; done >"$work/words"
for t in $tables; do
  printf 't%s\n' "$t" >"$work/word-$t"
  "$cli" lexicon create "$work/lex-$t.TLex" -w "$work/word-$t" --tables "$t" --chunks 1 >/dev/null
done
age-keygen -o "$work/age.key" 2>/dev/null
recipient=$(age-keygen -y "$work/age.key")
aes_key=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
aes_iv=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')

# Runs a tool in a direction on an input, its output in "$work/out".
run_tool() {  # tool direction input
  local tool=$1 direction=$2 input=$3 flag=-e
  [[ $direction == decrypt ]] && flag=-d
  case $tool in
    age)
      if [[ $direction == encrypt ]]; then
        age -r "$recipient" -o "$work/out" "$input"
      else
        age -d -i "$work/age.key" -o "$work/out" "$input"
      fi ;;
    openssl) openssl enc -aes-256-ctr "$flag" -K "$aes_key" -iv "$aes_iv" -in "$input" \
               -out "$work/out" ;;
    ccrypt) ccrypt "$flag" -K key <"$input" >"$work/out" ;;
    cp) cp "$input" "$work/out" ;;
    torvek-*) TORVEK_PHRASE="t${tool#torvek-}" "$cli" "$direction" -q -f \
                -l "$work/lex-${tool#torvek-}.TLex" -1 1 -2 2 -o "$work/out" "$input" ;;
  esac
}

# Runs a tool as run_tool does and prints its wall time in seconds.
timed() {
  local start end
  rm -f "$work/out"
  start=$EPOCHREALTIME
  run_tool "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

tools=()
for t in $tables; do tools+=("torvek-$t"); done
for peer in "${peers[@]}"; do [[ -n $peer ]] && tools+=("$peer"); done

printf '%-9s %-8s %9s' "size" "" "age s"
for tool in "${tools[@]}"; do printf ' %11s' "$tool"; done
printf '\n'
for mib in $sizes; do
  head -c "$((mib << 20))" /dev/urandom >"$work/plain"
  # The encrypted inputs each tool decrypts: its own.
  for tool in age "${tools[@]}"; do
    run_tool "$tool" encrypt "$work/plain" >/dev/null 2>&1 && mv "$work/out" "$work/in-$tool"
  done
  for direction in encrypt decrypt; do
    declare -A ratios=()
    age_times=""
    for ((round = 0; round < rounds; round++)); do
      input_for() { [[ $direction == encrypt ]] && echo "$work/plain" || echo "$work/in-$1"; }
      # The order turns every round, so that no tool always runs right after another.
      order=(age "${tools[@]}")
      shift_by=$((round % ${#order[@]}))
      order=("${order[@]:shift_by}" "${order[@]:0:shift_by}")
      declare -A took=()
      for tool in "${order[@]}"; do
        took[$tool]=$(timed "$tool" "$direction" "$(input_for "$tool")")
      done
      age_times+="${took[age]}"$'\n'
      for tool in "${tools[@]}"; do
        ratios[$tool]+=$(echo "${took[$tool]} / ${took[age]}" | bc -l)$'\n'
      done
    done
    printf '%-9s %-8s %9.3f' "$mib MiB" "$direction" "$(printf '%s' "$age_times" | median)"
    for tool in "${tools[@]}"; do
      printf ' %11.2f' "$(printf '%s' "${ratios[$tool]}" | median)"
    done
    printf '\n'
  done
  rm -f "$work"/in-* "$work/plain"
done
echo "(columns after age's median wall time: median ratio of the tool's time to age's; torvek-N uses N tables)"
