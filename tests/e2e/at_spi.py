#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real window program as AT-SPI shows it: what accessibility.py reads and lib.sh clicks.

As a program: prints the controls of the window of the process PID, one per line, as
"NAME<TAB>X<TAB>Y", where X, Y is the centre of the control in screen pixels; a control is a
push button, radio button or text field with a name, as a screen reader lists them; or the text of
the message box or question that the process shows, as a screen reader reads it. Needs the
program started with GTK_MODULES=gail:atk-bridge on the session bus that this process sees.
Usage: at_spi.py controls PID | at_spi.py box PID
"""

import sys
import time

TITLE = "Torvek V2 Cipher Engine"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def poll(what, find, seconds=30):
    """The first true value of find(), asked again every 50 ms; fails after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.05)
    fail("%s: not seen within %d seconds" % (what, seconds))


def descendants(accessible, depth=0):
    """The accessible and all below it, depth first; windows of GTK are shallow."""
    if accessible is None or depth > 30:
        return
    yield accessible
    for index in range(accessible.childCount):
        yield from descendants(accessible.getChildAtIndex(index), depth + 1)


def find(root, role, name):
    for accessible in descendants(root):
        if accessible.getRole() == role and accessible.name == name:
            return accessible
    return None


def application_of(pyatspi, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        try:
            if application is not None and application.get_process_id() == pid:
                return application
        except Exception:  # an application that went away while being asked
            continue
    return None


def controls(pyatspi, frame):
    """Name and centre on the screen of each named control in the frame, in the tree's order."""
    roles = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_TEXT)
    found = []
    for accessible in descendants(frame):
        if accessible.name and accessible.getRole() in roles:
            box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            found.append((accessible.name, box.x + box.width // 2, box.y + box.height // 2))
    return found


def box_text(pyatspi, application):
    """The labels of the box that the application shows (an alert or a dialog), or None."""
    for accessible in descendants(application):
        if accessible.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG) and \
                accessible.getState().contains(pyatspi.STATE_SHOWING):
            labels = [label.name for label in descendants(accessible)
                      if label.getRole() == pyatspi.ROLE_LABEL and label.name]
            if labels:
                return "\n".join(labels)
    return None


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("controls", "box"):
        fail("usage: at_spi.py controls PID | at_spi.py box PID")
    pid = int(sys.argv[2])
    try:
        import pyatspi
    except ImportError:
        fail("python3-pyatspi is not installed; scripts/install-deps installs it")

    application = poll("the program on the accessibility bus", lambda: application_of(pyatspi, pid))
    if sys.argv[1] == "box":
        print(poll("a box of the program", lambda: box_text(pyatspi, application)))
        return
    frame = poll("the main window", lambda: find(application, pyatspi.ROLE_FRAME, TITLE))
    for name, x, y in poll("the window's controls", lambda: controls(pyatspi, frame)):
        print("%s\t%d\t%d" % (name, x, y))


if __name__ == "__main__":
    main()
