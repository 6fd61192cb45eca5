#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real window program as a screen reader sees it through AT-SPI.

Started by accessibility.sh inside a session bus of its own: starts the accessibility bus and the
program with GTK's accessibility modules, then checks that each picture button has a "click"
action, that the lexicon picture's action opens the open dialog without blocking its caller, and
that the Pass fields carry their descriptions and are linked to their labels both ways.
Usage: accessibility.py TORVEK
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from at_spi import TITLE, application_of, fail, find, poll

PICTURES = ["Choose the lexicon", "Choose the file to encrypt or decrypt", "Run"]
PASS_FIELDS = [("Pass 1 initial index", "Pass 1"), ("Pass 2 initial index", "Pass 2")]


def start_accessibility_bus():
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib

    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def address():
        try:
            reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                      "GetAddress", None, GLib.VariantType("(s)"),
                                      Gio.DBusCallFlags.NONE, 1000, None)
            return reply.unpack()[0]
        except GLib.Error:
            return None

    poll("the accessibility bus", address)
    return launcher


def relation_targets(accessible, relation_type):
    targets = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == relation_type:
            targets += [relation.getTarget(i) for i in range(relation.getNTargets())]
    return targets


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="torvek-accessibility.")
    launcher = None
    window = None
    try:
        launcher = start_accessibility_bus()
        import pyatspi

        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".local", "share"))
        environment = dict(os.environ, HOME=home, GTK_MODULES="gail:atk-bridge",
                           XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"))
        environment.pop("NO_AT_BRIDGE", None)
        window = subprocess.Popen([program], cwd=work, env=environment)

        application = poll("the program on the accessibility bus",
                           lambda: application_of(pyatspi, window.pid))
        frame = poll("the main window", lambda: find(application, pyatspi.ROLE_FRAME, TITLE))

        for name in PICTURES:
            button = poll("the picture button \"%s\"" % name,
                          lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, name))
            try:
                action = button.queryAction()
            except NotImplementedError:
                fail("the picture \"%s\" has no action interface" % name)
            actions = [action.getName(i) for i in range(action.nActions)]
            if actions != ["click"]:
                fail("the picture \"%s\" has the actions %s, not [\"click\"]" % (name, actions))

        for field_name, label_name in PASS_FIELDS:
            field = poll("the field \"%s\"" % field_name,
                         lambda: find(frame, pyatspi.ROLE_TEXT, field_name))
            if "part of the key" not in field.description.lower():
                fail("the description of \"%s\" is \"%s\", which does not say that the index is "
                     "part of the key" % (field_name, field.description))
            labels = relation_targets(field, pyatspi.RELATION_LABELLED_BY)
            if [label.name for label in labels] != [label_name]:
                fail("\"%s\" is labelled by %s, not by \"%s\"" %
                     (field_name, [label.name for label in labels], label_name))
            fields = relation_targets(labels[0], pyatspi.RELATION_LABEL_FOR)
            if [target.name for target in fields] != [field_name]:
                fail("the label \"%s\" is the label for %s, not for \"%s\"" %
                     (label_name, [target.name for target in fields], field_name))

        # Pressing the lexicon picture by its action: the call returns at once, and the open
        # dialog appears as a click would open it.
        lexicon = find(frame, pyatspi.ROLE_PUSH_BUTTON, PICTURES[0])
        started = time.monotonic()
        if not lexicon.queryAction().doAction(0):
            fail("the lexicon picture's click action was refused")
        if time.monotonic() - started > 5:
            fail("the click action did not return until the dialog was gone")
        dialog = poll("the open dialog after the click action",
                      lambda: find(application, pyatspi.ROLE_DIALOG, "Open existing file")
                      or find(application, pyatspi.ROLE_FILE_CHOOSER, "Open existing file"))
        cancel = poll("the dialog's Cancel button",
                      lambda: find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Cancel"))
        cancel.queryAction().doAction(0)
        poll("the open dialog closing",
             lambda: not (find(application, pyatspi.ROLE_DIALOG, "Open existing file")
                          or find(application, pyatspi.ROLE_FILE_CHOOSER, "Open existing file")))
        if window.poll() is not None:
            fail("the program ended with status %d" % window.returncode)
        print("accessibility: 3 picture buttons with a click action, 2 Pass fields described and "
              "labelled, the open dialog opened by the action")
    finally:
        for process in (window, launcher):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
