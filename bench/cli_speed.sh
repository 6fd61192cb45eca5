#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times torvek-cli against the in-memory whole-file path on the same file, lexicon and phrase, and
# reports the command-line program's peak memory. Usage: bench/cli_speed.sh [MiB] (default 256).
# Needs the benchmarks in build-test/ (built by scripts/test; TORVEK_BUILD names another build
# directory) and python3 for the lexicon.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-256}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/bench.TLex" <<'PY'
import random, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE metadata(key TEXT, value TEXT)")
db.execute("CREATE TABLE chunks(word TEXT, iteration INTEGER, data BLOB)")
rng = random.Random(7)
data = bytearray()
for _ in range(12):
    table = list(range(256)); rng.shuffle(table); data += bytes(table)
db.execute("INSERT INTO chunks VALUES('bench', 1, ?)", (bytes(data),))
db.commit()
PY
head -c "$((mib << 20))" /dev/urandom > "$work/source"
cat "$work/source" > /dev/null  # into the page cache
# On disk: its writeback would otherwise fall into the first measurement.
sync
export TORVEK_PHRASE=bench
build=${TORVEK_BUILD:-$root/build-test}
cli=("$build/torvek-cli")
ref=("$build/bench/whole_file_cipher")

measure() {  # label, command...
  local label=$1; shift
  local best=""
  for _ in 1 2 3; do
    local t
    t=$( { /usr/bin/time -f '%e %M' "$@" > /dev/null; } 2>&1 | tail -n 1)
    best="$best$t"$'\n'
  done
  printf '%s' "$best" | sort -n | sed -n 2p | awk -v l="$label" '{printf "%-34s median %6.2f s  peak %7.1f MiB\n", l, $1, $2/1024}'
}
measure "torvek-cli encrypt" "${cli[@]}" encrypt -q -f -l "$work/bench.TLex" -1 1 -2 2 -o "$work/cli.Tv2" "$work/source"
measure "in-memory encrypt (load, save)" "${ref[@]}" encrypt "$work/bench.TLex" "$work/source" "$work/mem.Tv2"
cmp "$work/cli.Tv2" "$work/mem.Tv2" && echo "outputs identical"
# Random bytes, which the source is, look like a wrong key's result: judged, and kept anyway.
measure "torvek-cli decrypt" "${cli[@]}" decrypt -q -f --keep-anyway -l "$work/bench.TLex" -1 1 -2 2 -o "$work/cli.out" "$work/cli.Tv2"
measure "in-memory decrypt (load, save)" "${ref[@]}" decrypt "$work/bench.TLex" "$work/cli.Tv2" "$work/mem.out"
cmp "$work/cli.out" "$work/source" && echo "round trip identical"
