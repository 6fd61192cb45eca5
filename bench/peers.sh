#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times torvek-cli against the programs a user would pick instead, as whole processes on files in
# memory (/dev/shm unless DIR is given), in alternating rounds: age (ChaCha20-Poly1305), gpg
# (symmetric, AES-256, no compression), openssl enc -aes-256-ctr, ccrypt and cp. Each figure is the
# median over the rounds of the ratio of a command's time to age's time in the same round, so that
# drifts of the machine cancel out, with the spread (lowest and highest ratio) beside it; wall time
# and CPU time (user + system) are both given, as Markdown tables, with the load average before and
# after. The torvek rows come twice: as built, and with the vector paths turned off
# (TORVEK_NO_VECTORS=1), as on processors without AVX-512 VBMI (NOVEC=0 leaves them out).
# REPLACE=1 has every command replace an existing output (torvek-cli with -f) instead of writing a
# new one; BUSY=1 keeps one core busy with a spinning loop while the commands run; MEMORY=1 gives
# torvek-cli's peak resident memory instead of times.
# With SYNC=1 every output is flushed to disk before its time is taken (the peers by `sync FILE`;
# torvek-cli flushes its own), for a DIR on a real disk. --cpus LIST runs every command on those
# CPUs only (taskset -c LIST), as on a smaller machine: torvek-cli then starts a thread for each.
# Each run tells the CPUs, the load average and the free memory before and after: with less free
# memory than the files need, every tool's times spread by 2 to 3 times.
# Commands that are not installed are left out with a note; PEERS="gpg openssl" leaves ccrypt out
# (it takes about 50 s a GiB), PEERS="" all but cp.
# Usage: bench/peers.sh [--cpus LIST] [ROUNDS] [SIZES_MIB] [TABLES] [DIR]
#        (defaults: 7 rounds, sizes "1 256 1024", tables "1 12 200", /dev/shm, every CPU)
#        bench/peers.sh --document FILE [ROUNDS]   writes the performance document
#        (docs/performance.md), every table of it measured anew, on every CPU and on CPUs 0 and 1
#        (about 40 minutes with 5 rounds)
# Needs build/torvek-cli (bash scripts/build) or TORVEK_CLI; apt-get install age gnupg ccrypt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ ${1:-} == --document ]]; then
  document=${2:?usage: bench/peers.sh --document FILE [ROUNDS]}
  doc_rounds=${3:-5}
  self=$root/bench/peers.sh
  {
    cat <<'HEAD'
# Torvek's performance, in full

Written by `bash bench/peers.sh --document docs/performance.md` (run it on a quiet machine to
measure your own; it needs `build/torvek-cli` from `bash scripts/build` or `TORVEK_CLI`, the
benchmarks in `build-test/` from the test command for the window's figures, and the peers:
`apt-get install age gnupg openssl ccrypt`). README's "Performance" keeps the short version.

## What the numbers mean for you

- A phrase of six words of the sample lexicon makes a key of about 12 tables; more words, or a
  lexicon made with more tables per chunk, make more, and every byte then costs more (above all
  encrypting). With 66,000 tables encrypting takes about three times as long as decrypting.
- On many cores torvek-cli takes about as long as `cp` takes to copy the file (1.0 to 1.1 times):
  reading and writing the file is most of its time.
- torvek-cli starts a thread for each CPU it may use (fewer under `taskset`, in a container or
  under a CPU quota; `-T N` sets the number). In CPU time it costs more than age: on two CPUs 1.4
  times with 12 tables and 1.8 times with 200 encrypting (1.15 and 1.5 decrypting), on 15 cores 2
  to 3.3 times. With another program busy on one of two CPUs it is slower than age (1.35 encrypting
  with 12 tables, 1.13 decrypting); on 15 cores a busy core changes nothing.
- torvek-cli needs about 55 MiB encrypting and 70 MiB decrypting whatever the file's size (more
  with very large keys, as its man page says). The window holds the whole result in memory until
  you save it, so a file needs about as much free memory as its size; it reaches its save dialog
  sooner than torvek-cli finishes (0.8 times, the file chooser's own start included).
- gpg and openssl here use AES-256; age uses ChaCha20-Poly1305. All of them are reviewed ciphers
  and Torvek's is not: see [security.md](security.md).

To measure on your machine: `bash scripts/build`, `apt-get install age gnupg ccrypt`, then
`bash bench/peers.sh 7 256` (7 rounds at 256 MiB; `--cpus 0,1` first for two CPUs). The full
tables (1 GiB, replacing existing outputs, a busy core, processors without AVX-512, peak memory,
the window, against `cp`) follow, as `bash bench/peers.sh --document docs/performance.md` writes
them. The machine these figures come from is shared, and its timings drift by a third from run to
run: compare ratios from one run, not absolute times, and measure with more memory free than the
files need.

## How it is measured

- Whole commands, as a user runs them, on files in `/dev/shm` (memory, so that a disk's speed does
  not decide), each command's output written anew unless the section says it replaces one.
- Rounds alternate the tools, one run of each per round, in an order that turns every round. Every
  figure is a ratio to **age** in the same round (below 1: faster than age), so that the machine's
  drift cancels out; the median over the rounds comes first and the lowest and highest ratio in
  brackets. age's own median time in seconds is in the third column.
- Wall time is what a user waits; CPU time (user + system) is what the machine pays, which matters
  when other programs want the cores. torvek-cli starts a thread for each CPU it may use (those
  `taskset` or a container leaves it, fewer under a cgroup's CPU quota; `-T N` sets the number);
  age, gpg, openssl and ccrypt use one.
- Every table is measured twice: on the whole machine, and on two CPUs (`--cpus 0,1`, every
  command under `taskset -c 0,1`) as on a small machine or a container of two.
- `torvek-cli N` uses a key of N tables (a one-word phrase of a lexicon made by `torvek-cli lexicon
  create --tables N --chunks 1`); the sample lexicon's six-word phrases give about 12. The "no
  vectors" columns turn the AVX-512 VBMI paths off (`TORVEK_NO_VECTORS=1`), as on processors
  without them (Intel's desktop processors since 2021, AMD's before Zen 4).
- The peers: age 1.1 (X25519 and ChaCha20-Poly1305), gpg (symmetric, AES-256, compression off),
  `openssl enc -aes-256-ctr`, ccrypt (left out at 1 GiB: about 50 s a GiB), and `cp`, the cost of
  reading and writing the file and nothing else; a last table gives torvek-cli's wall time as a
  ratio to cp's.
- With less free memory than the files in `/dev/shm` need, the kernel reclaims pages while the
  commands run and every tool's times spread by 2 to 3 times: each table says the memory available
  before and after it, beside the load average.
- The machine is shared: spreads are wide, and a figure is only worth comparing with figures of the
  same run.

## The other benchmarks

Not in this document, for those who work on the engine: `build-test/bench/cipher_bench` (the
passes in memory, GB/s for every kind of key, against a single dependent chain of loads and the
algorithm transcribed byte by byte), `build-test/bench/cipher_memory MiB TABLES` (peak memory of
one in-memory run against the source's size), `bash bench/cli_speed.sh` (torvek-cli against the
whole-file path) and `bash bench/gui_speed.sh MiB ROUNDS TABLES` (the window, also below). The test
command runs each once on small inputs so that none stops working unseen.
HEAD
    printf '\nMeasured %s on %s (%s cores, Linux %s), %s rounds.\n' "$(date -u +%Y-%m-%d)" \
      "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)" "$(nproc)" "$(uname -r)" "$doc_rounds"
    for cpus in "" 0,1; do
      pinned=()
      if [[ -z $cpus ]]; then
        printf '\n## The whole machine (%s cores)\n' "$(nproc)"
      else
        pinned=(--cpus "$cpus")
        printf '\n## Two CPUs (taskset -c %s)\n' "$cpus"
      fi
      printf '\n### New outputs, 256 MiB\n\n'
      PEERS="gpg openssl ccrypt" bash "$self" "${pinned[@]}" "$doc_rounds" 256 "1 12 200"
      printf '\n### New outputs, 1 GiB (ccrypt left out: about 50 s a GiB)\n\n'
      PEERS="gpg openssl" bash "$self" "${pinned[@]}" "$doc_rounds" 1024 "1 12 200"
      printf '\n### Existing outputs replaced (torvek-cli -f), 256 MiB and 1 GiB\n\n'
      REPLACE=1 NOVEC=0 PEERS="" bash "$self" "${pinned[@]}" "$doc_rounds" "256 1024" "1 12 200"
      printf '\n### One core kept busy by another process, 256 MiB\n\n'
      BUSY=1 NOVEC=0 PEERS="gpg" bash "$self" "${pinned[@]}" "$doc_rounds" 256 "1 12 200"
    done
    printf '\n## Peak memory of torvek-cli, 1 GiB\n\n'
    MEMORY=1 bash "$self" 1 1024 "1 12 200"
    if [[ -x $root/build-test/bench/gui_run ]]; then
      printf '\n## The window against torvek-cli, 256 MiB\n\n'
      printf 'From `bash bench/gui_speed.sh 256 %s TABLES`: the real window on a virtual screen, ' "$doc_rounds"
      printf 'from the click on Run to the save dialog, and the window in one process with its '
      printf 'dialogs answered at once, against torvek-cli'"'"'s whole command on the same file and key.\n\n'
      for t in 12 200; do
        printf '```\n'
        TMPDIR=/dev/shm bash "$root/bench/gui_speed.sh" 256 "$doc_rounds" "$t" 2>/dev/null |
          grep 'median of'
        printf '```\n'
      done
    fi
  } >"$document.new"
  mv "$document.new" "$document"
  exit 0
fi
cpus=""
if [[ ${1:-} == --cpus ]]; then
  cpus=${2:?usage: bench/peers.sh --cpus LIST [ROUNDS] [SIZES_MIB] [TABLES] [DIR]}
  shift 2
  taskset -c "$cpus" true || { echo "cannot run on CPUs $cpus" >&2; exit 1; }
fi
pin=()
[[ -n $cpus ]] && pin=(taskset -c "$cpus")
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
for peer in ${PEERS-gpg openssl ccrypt}; do
  if have "$peer"; then peers+=("$peer"); else echo "note: $peer is not installed and is left out" >&2; fi
done
peers+=(cp)

for t in $tables; do
  printf 't%s\n' "$t" >"$work/word-$t"
  "$cli" lexicon create "$work/lex-$t.TLex" -w "$work/word-$t" --tables "$t" --chunks 1 >/dev/null
done
age-keygen -o "$work/age.key" 2>/dev/null
recipient=$(age-keygen -y "$work/age.key")
mkdir -m 700 "$work/gnupg"
export GNUPGHOME=$work/gnupg
head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/passphrase"
gpg_args=(--batch --yes --quiet --pinentry-mode loopback --passphrase-file "$work/passphrase")
aes_key=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
aes_iv=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')

# Runs a tool in a direction on an input, its output in "$work/out".
run_tool() {  # tool direction input
  local tool=$1 direction=$2 input=$3 flag=-e
  [[ $direction == decrypt ]] && flag=-d
  case $tool in
    age)
      if [[ $direction == encrypt ]]; then
        "${pin[@]}" age -r "$recipient" -o "$work/out" "$input"
      else
        "${pin[@]}" age -d -i "$work/age.key" -o "$work/out" "$input"
      fi ;;
    gpg)
      if [[ $direction == encrypt ]]; then
        "${pin[@]}" gpg "${gpg_args[@]}" --symmetric --cipher-algo AES256 --compress-algo none \
          -o "$work/out" "$input"
      else
        "${pin[@]}" gpg "${gpg_args[@]}" --decrypt -o "$work/out" "$input"
      fi ;;
    openssl) "${pin[@]}" openssl enc -aes-256-ctr "$flag" -K "$aes_key" -iv "$aes_iv" \
               -in "$input" -out "$work/out" ;;
    ccrypt) "${pin[@]}" ccrypt "$flag" -K key <"$input" >"$work/out" ;;
    cp) "${pin[@]}" cp "$input" "$work/out" ;;
    torvek-*)
      local t=${tool#torvek-} vectors=
      [[ $t == *-novec ]] && { t=${t%-novec}; vectors=1; }
      # Random bytes, which the files are, look like a wrong key's result: judged, and kept anyway.
      local keep=()
      [[ $direction == decrypt ]] && keep=(--keep-anyway)
      TORVEK_PHRASE="t$t" TORVEK_NO_VECTORS=$vectors "${pin[@]}" "$cli" "$direction" -q -f \
        "${keep[@]}" \
        -l "$work/lex-$t.TLex" -1 1 -2 2 -o "$work/out" "$input" ;;
  esac
  if [[ ${SYNC:-0} == 1 && $tool != torvek-* ]]; then sync "$work/out"; fi
}

# Runs a tool as run_tool does and prints its wall and CPU seconds (user and system time of the
# tool's processes, to the millisecond).
timed() {
  # Replacing, the output left by the command before stands there: of the same size, other bytes.
  [[ ${REPLACE:-0} == 1 ]] || rm -f "$work/out"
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
if [[ ${NOVEC:-1} == 1 ]]; then
  for t in $tables; do tools+=("torvek-$t-novec"); done
fi
tools+=("${peers[@]}")

if [[ ${MEMORY:-0} == 1 ]]; then
  # Peak resident memory of each command, as the kernel counts it for a finished child.
  echo "| Size | Direction | Tables | Peak resident memory of torvek-cli |"
  echo "|---|---|---|---|"
  for mib in $sizes; do
    head -c "$((mib << 20))" /dev/urandom >"$work/plain"
    for t in $tables; do
      for direction in encrypt decrypt; do
        input=$work/plain
        [[ $direction == decrypt ]] && input=$work/sealed
        peak=$(python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)' \
          env TORVEK_PHRASE="t$t" "${pin[@]}" "$cli" "$direction" -q -f -l "$work/lex-$t.TLex" \
          -1 1 -2 2 -o "$work/out" "$input")
        [[ $direction == encrypt ]] && mv "$work/out" "$work/sealed"
        echo "| $mib MiB | $direction | $t | $peak MiB |"
      done
    done
    rm -f "$work/plain" "$work/sealed" "$work/out"
  done
  exit 0
fi

if [[ ${BUSY:-0} == 1 ]]; then
  # A plain spinning loop, as another program busy on one core (of the CPUs given, when given).
  "${pin[@]}" bash -c 'while :; do :; done' &
  spinner=$!
  trap 'kill "$spinner" 2>/dev/null; rm -rf "$work"' EXIT
fi

# The machine's state, which every figure depends on: the CPUs, the load and the memory free.
machine_state() {
  printf 'Load average %s: %s; memory available: %s MiB.\n' "$1" "$(cut -d' ' -f1-3 /proc/loadavg)" \
    "$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)"
}
if [[ -n $cpus ]]; then
  echo "Every command on CPUs $cpus only (taskset -c $cpus) of the machine's $(nproc)."
else
  echo "Every command on all $(nproc) CPUs."
fi
machine_state before
header="| Size | Direction | age (s) |"
rule="|---|---|---|"
for tool in "${tools[@]}"; do
  case $tool in
    torvek-*-novec) t=${tool#torvek-}; header+=" torvek-cli ${t%-novec}, no vectors |" ;;
    torvek-*) header+=" torvek-cli ${tool#torvek-} |" ;;
    *) header+=" $tool |" ;;
  esac
  rule+="---|"
done
# torvek-cli against cp, the least that reading and writing the file costs.
cp_header="| Size | Direction | cp (s) |"
cp_rule="|---|---|---|"
for tool in "${tools[@]}"; do
  [[ $tool == torvek-* ]] || continue
  case $tool in
    *-novec) t=${tool#torvek-}; cp_header+=" torvek-cli ${t%-novec}, no vectors |" ;;
    *) cp_header+=" torvek-cli ${tool#torvek-} |" ;;
  esac
  cp_rule+="---|"
done
wall_rows="" cpu_rows="" cp_rows=""
for mib in $sizes; do
  head -c "$((mib << 20))" /dev/urandom >"$work/plain"
  # The encrypted inputs each tool decrypts: its own; torvek's are the same with or without
  # vectors, and cp's is the file itself (fewer copies in memory leave the page cache alone).
  for tool in age "${tools[@]}"; do
    [[ $tool == *-novec || $tool == cp ]] && continue
    run_tool "$tool" encrypt "$work/plain" >/dev/null 2>&1 && mv "$work/out" "$work/in-$tool"
    # A tool that does not give the file back is not measured.
    run_tool "$tool" decrypt "$work/in-$tool" >/dev/null 2>&1 && cmp -s "$work/out" "$work/plain" ||
      { echo "$tool did not decrypt what it encrypted" >&2; exit 1; }
  done
  ln -s plain "$work/in-cp"
  size=$mib" MiB"
  ((mib % 1024 == 0)) && size=$((mib / 1024))" GiB"
  for direction in encrypt decrypt; do
    declare -A wall=() cpu=() to_cp=()
    age_wall="" age_cpu="" cp_wall=""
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
      read -r cw _ <<<"${took[cp]}"
      age_wall+="$aw"$'\n'
      age_cpu+="$ac"$'\n'
      cp_wall+="$cw"$'\n'
      for tool in "${tools[@]}"; do
        read -r w c <<<"${took[$tool]}"
        wall[$tool]+=$(echo "$w / $aw" | bc -l)$'\n'
        cpu[$tool]+=$(echo "$c / $ac" | bc -l)$'\n'
        [[ $tool == torvek-* ]] && to_cp[$tool]+=$(echo "$w / $cw" | bc -l)$'\n'
      done
    done
    wall_rows+=$(printf '| %s | %s | %.3f |' "$size" "$direction" "$(printf '%s' "$age_wall" | median)")
    cpu_rows+=$(printf '| %s | %s | %.3f |' "$size" "$direction" "$(printf '%s' "$age_cpu" | median)")
    cp_rows+=$(printf '| %s | %s | %.3f |' "$size" "$direction" "$(printf '%s' "$cp_wall" | median)")
    for tool in "${tools[@]}"; do
      wall_rows+=" $(printf '%s' "${wall[$tool]}" | summary) |"
      cpu_rows+=" $(printf '%s' "${cpu[$tool]}" | summary) |"
      [[ $tool == torvek-* ]] && cp_rows+=" $(printf '%s' "${to_cp[$tool]}" | summary) |"
    done
    wall_rows+=$'\n'
    cpu_rows+=$'\n'
    cp_rows+=$'\n'
  done
  rm -f "$work"/in-* "$work/plain"
done
machine_state after
echo
echo "Wall time, as a ratio to age's in the same round (age's own median in seconds):"
echo
echo "$header"
echo "$rule"
printf '%s' "$wall_rows"
echo
echo "CPU time (user + system), as a ratio to age's in the same round (age's own median in seconds):"
echo
echo "$header"
echo "$rule"
printf '%s' "$cpu_rows"
echo
echo "Wall time of torvek-cli as a ratio to cp's in the same round (cp's own median in seconds):"
echo
echo "$cp_header"
echo "$cp_rule"
printf '%s' "$cp_rows"
echo
echo "Each figure: the median over the rounds, the lowest and highest in brackets; torvek-cli N uses"
echo "N tables."
