#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""torvek-cli's bash completion as a user meets it: an interactive bash on a pseudo-terminal, with
bash-completion loading the completion file from where it is installed, asked for the possible
completions of a table of command lines (readline's possible-completions, one match a line).
The options offered for each command are also checked against the command's own usage, and the
commands against the program's summary, so that the completion cannot drift from the program.

Usage: completion_test.py TORVEK_CLI SHARE_DIR
  SHARE_DIR holds bash-completion/completions/torvek-cli (an installed tree's share/, or one the
  test command lays out); torvek-cli's directory is put first on PATH, as an installed one is.
Exits 77 when bash-completion is not installed.
"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
PROMPT = "READY> "


class Shell:
    """An interactive bash on a pseudo-terminal, set up as a user's with bash-completion."""

    def __init__(self, work, path_dir, share_dir):
        inputrc = os.path.join(work, "inputrc")
        with open(inputrc, "w") as f:
            # One match a line, never a question or a pager, nothing added to a unique match.
            f.write("set completion-display-width 0\nset completion-query-items 0\n"
                    "set page-completions off\nset bell-style none\n"
                    "set colored-stats off\nset visible-stats off\nset mark-directories on\n"
                    "\"\\C-x?\": possible-completions\n")
        rc = os.path.join(work, "bashrc")
        with open(rc, "w") as f:
            f.write(f"PS1='{PROMPT}'\nsource {BASH_COMPLETION}\ncd {work}/files\n")
        env = {
            "HOME": work, "TERM": "dumb", "INPUTRC": inputrc, "LC_ALL": "C.UTF-8",
            "PATH": f"{path_dir}:/usr/bin:/bin",
            "XDG_DATA_DIRS": share_dir, "BASH_COMPLETION_USER_DIR": os.path.join(work, "none"),
        }
        self.pending = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve("/bin/bash", ["bash", "--noprofile", "--rcfile", rc, "-i"], env)
        self.read_until(PROMPT)

    def read_until(self, marker, seconds=30):
        """What bash shows up to the marker and with it; what follows is kept for the next."""
        deadline = time.monotonic() + seconds
        while marker.encode() not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"no {marker!r} from bash; it showed "
                                   f"{self.pending.decode(errors='replace')!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                self.pending += os.read(self.fd, 65536)
        end = self.pending.index(marker.encode()) + len(marker)
        data, self.pending = self.pending[:end], self.pending[end:]
        return data.decode(errors="replace")

    def matches(self, line):
        """The possible completions of the line typed at the prompt (M-? lists them)."""
        # After the list (when there is one) readline shows the prompt and the line again; the
        # line is then thrown away (Ctrl-U) and a command marks the end of the answer.
        os.write(self.fd, line.encode() + b"\x18?\x15echo __done__\n")
        shown = self.read_until("\n__done__").replace("\r", "")
        # The typed command's echo ends the first line; the marker's own output ends the answer.
        self.read_until(PROMPT)
        answer = shown.split("\n", 1)[1] if "\n" in shown else ""
        redisplay = answer.find(PROMPT + line)
        listed = answer[:redisplay].split("\n") if redisplay >= 0 else []
        return sorted(set(word for word in listed if word))

    def close(self):
        os.write(self.fd, b"exit\n")
        os.waitpid(self.pid, 0)


def usage_options(cli, command):
    """The long options in the Options section of `torvek-cli help COMMAND`."""
    usage = subprocess.run([cli, "help", *command.split()], capture_output=True, text=True,
                           check=True).stdout
    section = usage.split("\nOptions:\n", 1)[1].split("\n\n", 1)[0]
    return sorted(set(re.findall(r"^\s+(?:-\S, )?(--[a-z0-9-]+)", section, re.M)))


def value_options(cli, command):
    """Options of the command that take a value, with the value's name in the usage."""
    usage = subprocess.run([cli, "help", *command.split()], capture_output=True, text=True,
                           check=True).stdout
    section = usage.split("\nOptions:\n", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^\s+(?:-\S, )?(--[a-z0-9-]+) ([A-Z0-9]+)", section, re.M)


def summary_commands(cli):
    """The commands that `torvek-cli --help` shows in its synopsis."""
    usage = subprocess.run([cli, "--help"], capture_output=True, text=True, check=True).stdout
    return sorted(set(re.findall(r"^(?:Usage:|\s+) torvek-cli (lexicon \w+|\w+)", usage, re.M)))


def main():
    cli, share_dir = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    if not os.path.exists(BASH_COMPLETION):
        print(f"SKIP: {BASH_COMPLETION} is missing; scripts/install-deps installs bash-completion")
        return 77
    failures = []
    with tempfile.TemporaryDirectory(prefix="torvek-completion.") as work:
        files = os.path.join(work, "files")
        os.makedirs(os.path.join(files, "keys"))
        for name in ["mine.TLex", "other.TLex", "notes.txt", "notes.txt.Tv2", "words.txt",
                     "keys/deep.TLex"]:
            open(os.path.join(files, name), "w").close()
        every_file = ["keys/", "mine.TLex", "notes.txt", "notes.txt.Tv2", "other.TLex",
                      "words.txt"]
        lexicons = ["keys/", "mine.TLex", "other.TLex"]
        commands = ["decrypt", "encrypt", "help", "key", "lexicon", "test"]
        cases = [
            ("torvek-cli ", commands),
            ("torvek-cli e", ["encrypt"]),
            ("torvek-cli --", ["--help", "--version"]),
            ("torvek-cli lexicon ", ["check", "create", "info", "words"]),
            ("torvek-cli help ", ["decrypt", "encrypt", "key", "lexicon", "test"]),
            ("torvek-cli help lexicon ", ["check", "create", "info", "words"]),
            ("torvek-cli encrypt -l ", lexicons),
            ("torvek-cli encrypt --lexicon ", lexicons),
            ("torvek-cli encrypt --lexicon=", lexicons),
            ("torvek-cli key -l keys/", ["deep.TLex"]),
            ("torvek-cli encrypt -l mine.TLex ", every_file),
            ("torvek-cli encrypt -l mine.TLex -o ", every_file),
            ("torvek-cli encrypt --phrase-file ", every_file),
            ("torvek-cli decrypt -l mine.TLex ", ["keys/", "notes.txt.Tv2"]),
            ("torvek-cli test -l mine.TLex ", ["keys/", "notes.txt.Tv2"]),
            ("torvek-cli lexicon check ", lexicons),
            ("torvek-cli lexicon words -c ", lexicons),
            ("torvek-cli lexicon create new.TLex -w ", every_file),
            ("torvek-cli encrypt -1 ", []),
            ("torvek-cli decrypt -T ", []),
            ("torvek-cli lexicon create x --title ", []),
            ("torvek-cli encrypt --st", ["--strict"]),
            ("torvek-cli encrypt -- -", []),
            ("torvek-cli key ", []),
        ]
        # The options offered are the command's own, as its usage lists them; each value is
        # offered as its name in the usage says.
        kinds = {"LEXICON": lexicons, "FILE": every_file, "OUTPUT": every_file,
                 "WORDLIST": every_file}
        for command in ["encrypt", "decrypt", "test", "key", "lexicon info", "lexicon check",
                        "lexicon words", "lexicon create"]:
            cases.append((f"torvek-cli {command} --", usage_options(cli, command)))
            for option, value in value_options(cli, command):
                cases.append((f"torvek-cli {command} {option} ", kinds.get(value, [])))
        for command in summary_commands(cli):
            if command.split()[0] not in commands:
                failures.append(f"torvek-cli --help shows the command {command!r}, "
                                "which the completion does not offer")
        # Each line in a shell of its own: readline keeps state from one completion to the next
        # (after one without a match, the next inserts its match instead of listing it).
        for line, expected in cases:
            shell = Shell(work, os.path.dirname(cli), share_dir)
            try:
                got = shell.matches(line)
            finally:
                shell.close()
            if got != sorted(expected):
                failures.append(f"{line!r}: offered {got}, expected {sorted(expected)}")
        print(f"{len(cases)} command lines completed")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
