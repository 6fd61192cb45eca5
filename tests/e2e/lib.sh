# shellcheck shell=bash
# Shared by the end-to-end scripts, which source it: a work directory removed on exit together with
# the program under test ($pid), failure reports, and polling for windows by name.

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
