#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window holds the phrase that is typed into it: from its first moment it leaves no core dump,
# and no other process of the same user may read its memory or environment. The kernel shows this
# by giving the process's /proc entries to root. Started with its standard descriptors closed, it
# comes up all the same. Run as root it is started as the user nobody, so that "the same user" is
# not root, whom nothing stops.
# Usage: no_dumps.sh TORVEK   (on an X display, e.g. under run_in_xvfb.sh)
set -euo pipefail

program=$(realpath "$1")
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

as_user=()
if [[ $(id -u) -eq 0 ]]; then
  command -v setpriv >/dev/null || { echo "SKIP: setpriv is missing"; exit 77; }
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 0755 "$work"
  # The program and its directory must be reachable by that user.
  setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$program" ||
    { echo "SKIP: the user nobody cannot run $program here"; exit 77; }
fi
mkdir -p "$work/home/.local/share"
chmod -R a+rwx "$work/home"

(cd "$work" && HOME="$work/home" exec "${as_user[@]}" "$program" <&- >&- 2>&-) &
pid=$!
window=$(find_window "Torvek V2 Cipher Engine")

runs_as=$(awk '/^Uid:/ {print $2}' "/proc/$pid/status")
owner=$(stat -c %u "/proc/$pid/environ")
[[ $owner == 0 && $runs_as != 0 ]] ||
  fail "the window's /proc entries belong to uid $owner while it runs as uid $runs_as: it can dump core and be read"
if "${as_user[@]}" cat "/proc/$pid/environ" >/dev/null 2>&1; then
  fail "another process of uid $runs_as read the window's environment"
fi
echo "PASS: the window (uid $runs_as) is closed to core dumps and to other processes of its user"
