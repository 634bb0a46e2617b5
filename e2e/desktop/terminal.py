#!/usr/bin/env python3
"""A terminal for one command: the command leads a session of its own on a new
pseudo-terminal, as the shell of a terminal window does, and so gets the
terminal's hangup when it ends. Its output goes to standard output; a line
"ctrl-c" on standard input types Ctrl+C, which the terminal turns into SIGINT
for its foreground process group. Exits with the command's status (128 + N
for a death by signal N). Usage: terminal.py COMMAND [ARG...]"""
import os
import pty
import select
import sys

pid, master = pty.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])

sources = [master, sys.stdin.fileno()]
while True:
    ready, _, _ = select.select(sources, [], [], 0.2)
    if master in ready:
        try:
            sys.stdout.buffer.write(os.read(master, 65536))
            sys.stdout.flush()
        except OSError:
            # Nothing holds the terminal any more.
            sources.remove(master)
    if sys.stdin.fileno() in ready:
        line = sys.stdin.readline()
        if not line:
            sources.remove(sys.stdin.fileno())
        elif line.strip() == "ctrl-c":
            os.write(master, b"\x03")
    ended, status = os.waitpid(pid, os.WNOHANG)
    if ended:
        sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
