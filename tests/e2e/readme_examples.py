#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs README's examples, and those of the documents it leads to, as a reader would type them and
compares what a terminal shows.

The examples checked are the ```console blocks of README and then of each DOCUMENT, in order: each line that begins with "$ " is a command,
the lines after it, up to the next command, what the terminal then shows. The blocks run in order,
in one fresh directory, each command in bash on a pseudo-terminal of its own, so that prompts ask
on it (every "phrase:" prompt is answered with the same phrase) and progress lines are drawn and
wiped as on a real one. The examples use the installed names: torvek-cli is taken from BIN_DIR
and /usr/share/torvek/ stands for SHARE_DIR, in the commands and, turned back, in their output.
README must reach its first encryption within the first FIRST lines (80 unless given).

Usage: readme_examples.py README BIN_DIR SHARE_DIR [FIRST] [DOCUMENT...]
"""
import os
import pty
import re
import select
import sys
import tempfile
import termios
import time

PHRASE = b"lantern orbit velvet harbor\n"
INSTALLED_SHARE = "/usr/share/torvek/"


def examples(readme):
    """(place, command, expected lines) for every command of every console block."""
    found, block = [], None
    name = os.path.basename(readme)
    with open(readme) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if block is None:
                if line.strip() == "```console":
                    block = []
                continue
            if line.strip() == "```":
                found.extend(block)
                block = None
            elif line.startswith("$ "):
                block.append((f"{name} line {number}", line[2:], []))
            elif block:
                block[-1][2].append(line)
            else:
                sys.exit(f"{name} line {number}: a console block must begin with a command")
    return found


def shown(raw):
    """What a terminal shows of the bytes: carriage returns overwrite, trailing blanks vanish,
    and the line the cursor ends on, if empty, is where the next prompt goes."""
    lines = []
    for text in raw.decode(errors="replace").replace("\r\n", "\n").split("\n"):
        screen = []
        for part_index, part in enumerate(text.split("\r")):
            for column, char in enumerate(part):
                if column < len(screen):
                    screen[column] = char
                else:
                    screen.append(char)
        lines.append("".join(screen).rstrip())
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def run(command, cwd, env, seconds=120):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve("/bin/bash", ["bash", "--noprofile", "--norc", "-c", command], env)
    output, answered = b"", 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.01)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:  # the other side has closed: the command has ended
                break
            if not data:
                break
            output += data
        # A prompt is answered once it is shown and the program has turned echo off, as a person
        # types after the prompt: what comes before is thrown away (TCSAFLUSH) or echoed.
        if (output.count(b"phrase: ") > answered and output.rstrip(b" ").endswith(b":") and
                not termios.tcgetattr(fd)[3] & termios.ECHO):
            os.write(fd, PHRASE)
            answered += 1
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return shown(output), os.waitstatus_to_exitcode(status)


def main():
    readme, bin_dir, share_dir = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3]
    share_dir = os.path.realpath(share_dir) + "/"
    more = sys.argv[4:]
    first_lines = int(more.pop(0)) if more and more[0].isdigit() else 80
    cases = examples(readme)
    failures = []
    encryptions = [int(place.rsplit(" ", 1)[1]) for place, command, _ in cases
                   if re.search(r"\bencrypt\b", command)]
    if not encryptions or encryptions[0] > first_lines:
        failures.append(f"README's first encryption is not within its first {first_lines} lines")
    for document in more:
        cases.extend(examples(document))
    env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "HOME": os.environ.get("HOME", "/"),
           "LC_ALL": "C.UTF-8", "TERM": "dumb"}
    with tempfile.TemporaryDirectory(prefix="torvek-readme.") as work:
        for place, command, expected in cases:
            actual, status = run(command.replace(INSTALLED_SHARE, share_dir), work, env)
            actual = [line.replace(share_dir, INSTALLED_SHARE) for line in actual]
            if actual != expected:
                failures.append(f"{place}: $ {command}\n  expected: {expected}\n"
                                f"  shown:    {actual}")
            if status != 0:
                failures.append(f"{place}: $ {command}\n  ended with status {status}")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    print(f"{len(cases)} commands of README and its documents run")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
