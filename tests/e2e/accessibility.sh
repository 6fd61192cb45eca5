#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window as assistive technology reads it: the real program on the accessibility bus of a
# session bus of its own, read and driven through AT-SPI by accessibility.py. Skips (status 77)
# only when a piece of that machinery is not installed.
# Usage: accessibility.sh TORVEK   (on an X display, e.g. under run_in_xvfb.sh)
set -euo pipefail

program=$(realpath "$1")
skip() {
  echo "SKIP: $*"
  exit 77
}
# The distribution's Python, which python3-pyatspi is installed for.
python=/usr/bin/python3
[[ -x $python ]] || skip "no $python"
"$python" -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (dbus)"
[[ -x /usr/libexec/at-spi-bus-launcher ]] || skip "at-spi-bus-launcher is not installed (at-spi2-core)"
modules=$(pkg-config --variable=libdir gtk+-2.0)/gtk-2.0/modules
[[ -e $modules/libgail.so ]] || skip "GTK+ 2's accessibility module is not installed (libgail-common)"
[[ -e $modules/libatk-bridge.so ]] || skip "GTK+ 2's AT-SPI bridge is not installed (libatk-adaptor)"

# The X screen's wrapper keeps other GUI tests off the accessibility bus; this one wants it.
unset NO_AT_BRIDGE
exec dbus-run-session -- "$python" "$(dirname "$0")/accessibility.py" "$program"
