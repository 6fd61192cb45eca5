#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times torvek-cli against the programs a user would pick instead, as whole processes on files in
# memory (/dev/shm unless DIR is given), in alternating rounds: age (ChaCha20-Poly1305),
# openssl enc -aes-256-ctr, ccrypt and cp. Each figure is the median over the rounds of the ratio
# of a command's time to age's time in the same round, so that drifts of the machine cancel out,
# with the spread (lowest and highest ratio) beside it; wall time and CPU time (user + system) are
# both given, with the load average before and after. The torvek rows come twice: as built, and
# with the vector paths turned off (TORVEK_NO_VECTORS=1), as on processors without AVX-512 VBMI.
# With SYNC=1 every output is flushed to disk before its time is taken (age, openssl, ccrypt and
# cp by `sync FILE`; torvek-cli flushes its own), for a DIR on a real disk.
# Commands that are not installed are left out with a note; PEERS="openssl" leaves ccrypt out
# (it takes about 50 s a GiB), PEERS="" both.
# Usage: bench/peers.sh [ROUNDS] [SIZES_MIB] [TABLES] [DIR]
#        (defaults: 7 rounds, sizes "1 256 1024", tables "1 12 200", /dev/shm)
# Needs build/torvek-cli (bash scripts/build); apt-get install age ccrypt for the peers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-7}
sizes=${2:-"1 256 1024"}
tables=${3:-"1 12 200"}
base=${4:-/dev/shm}
cli=${TORVEK_CLI:-$root/build/torvek-cli}
[[ -x $cli ]] || { echo "no $cli: build it first (bash scripts/build)" >&2; exit 1; }
work=$(mktemp -d "$base/torvek-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT

have() { command -v "$1" >/dev/null 2>&1; }
if ! have age; then echo "age is not installed: it is the measure of every ratio" >&2; exit 1; fi
peers=()
for peer in ${PEERS-openssl ccrypt}; do
  if have "$peer"; then peers+=("$peer"); else echo "note: $peer is not installed and is left out" >&2; fi
done
peers+=(cp)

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
    torvek-*)
      local t=${tool#torvek-} vectors=
      [[ $t == *-novec ]] && { t=${t%-novec}; vectors=1; }
      TORVEK_PHRASE="t$t" TORVEK_NO_VECTORS=$vectors "$cli" "$direction" -q -f \
        -l "$work/lex-$t.TLex" -1 1 -2 2 -o "$work/out" "$input" ;;
  esac
  if [[ ${SYNC:-0} == 1 && $tool != torvek-* ]]; then sync "$work/out"; fi
}

# Runs a tool as run_tool does and prints its wall and CPU seconds (user and system time of the
# tool's processes, to the millisecond).
timed() {
  rm -f "$work/out"
  local TIMEFORMAT='%3R %3U %3S'
  { time run_tool "$@" >/dev/null 2>&1; } 2>"$work/time"
  awk '{print $1, $2 + $3}' "$work/time"
}

# The median of a column of numbers, and the lowest and highest.
summary() { sort -g | awk '{v[NR]=$1} END {m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2;
  printf "%.2f (%.2f-%.2f)", m, v[1], v[NR]}'; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

tools=()
for t in $tables; do tools+=("torvek-$t"); done
for t in $tables; do tools+=("torvek-$t-novec"); done
tools+=("${peers[@]}")

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %-8s %9s %9s' "size" "" "age s" "age cpu"
for tool in "${tools[@]}"; do printf ' %22s' "$tool"; done
printf '\n'
for mib in $sizes; do
  head -c "$((mib << 20))" /dev/urandom >"$work/plain"
  # The encrypted inputs each tool decrypts: its own; torvek's are the same with or without
  # vectors, and cp's is the file itself (fewer copies in memory leave the page cache alone).
  for tool in age "${tools[@]}"; do
    [[ $tool == *-novec || $tool == cp ]] && continue
    run_tool "$tool" encrypt "$work/plain" >/dev/null 2>&1 && mv "$work/out" "$work/in-$tool"
  done
  ln -s plain "$work/in-cp"
  for direction in encrypt decrypt; do
    declare -A wall=() cpu=()
    age_wall="" age_cpu=""
    for ((round = 0; round < rounds; round++)); do
      input_for() { [[ $direction == encrypt ]] && echo "$work/plain" || echo "$work/in-${1%-novec}"; }
      # The order turns every round, so that no tool always runs right after another.
      order=(age "${tools[@]}")
      shift_by=$((round % ${#order[@]}))
      order=("${order[@]:shift_by}" "${order[@]:0:shift_by}")
      declare -A took=()
      for tool in "${order[@]}"; do
        took[$tool]=$(timed "$tool" "$direction" "$(input_for "$tool")")
      done
      read -r aw ac <<<"${took[age]}"
      age_wall+="$aw"$'\n'
      age_cpu+="$ac"$'\n'
      for tool in "${tools[@]}"; do
        read -r w c <<<"${took[$tool]}"
        wall[$tool]+=$(echo "$w / $aw" | bc -l)$'\n'
        cpu[$tool]+=$(echo "$c / $ac" | bc -l)$'\n'
      done
    done
    printf '%-9s %-8s %9.3f %9.3f' "$mib MiB" "$direction" "$(printf '%s' "$age_wall" | median)" \
      "$(printf '%s' "$age_cpu" | median)"
    for tool in "${tools[@]}"; do printf ' %22s' "$(printf '%s' "${wall[$tool]}" | summary)"; done
    printf '\n%-9s %-8s %9s %9s' "" "  cpu" "" ""
    for tool in "${tools[@]}"; do printf ' %22s' "$(printf '%s' "${cpu[$tool]}" | summary)"; done
    printf '\n'
  done
  rm -f "$work"/in-* "$work/plain"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(after age's median wall and CPU seconds: for each tool the median ratio of its wall time to"
echo " age's in the same round, the lowest and highest in brackets, and on the next line the same"
echo " for CPU time; torvek-N uses N tables, -novec without the vector paths)"
