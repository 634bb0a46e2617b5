#!/usr/bin/env bash
# Installs what is missing, builds the program (not its tests), starts the fake
# Korvane server on 127.0.0.1:8000 unless something already answers there
# (keeping its state under the user's data folder), and opens the program. Whatever this script started ends with it, however the
# program ends: its window closed, a crash, Ctrl+C or a signal to this script (a SIGKILL too). A fake server that
# dies while the program runs is said in one line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
KORVANE_BUILD_TARGETS=korvane bash scripts/build.sh

# The server and the program each run in a session of their own, so that one
# signal reaches everything under them (npm, tsx and node; xvfb-run, the
# session bus and the program), and a Ctrl+C in this terminal reaches them
# only through this script's traps.
devserver_group=
program_group=
stop_group() {
  local group=$1
  [[ -n $group ]] || return 0
  kill -TERM -- "-$group" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 -- "-$group" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
}
# Starts a command in the background in a session of its own, led by a shell that ends the whole session when it
# gets SIGTERM: from stop_group, or through its parent-death signal when this script dies of a signal it cannot
# trap (SIGKILL). The leader ends with the command's status. Nothing started inherits the run lock's descriptor.
in_own_session() {
  setsid setpriv --pdeathsig TERM bash -c 'trap "trap - TERM; kill -TERM 0" TERM; "$@" & wait $!' session "$@" \
    {run_lock}>&- &
}
cleanup() {
  # A second signal must not cut the cleanup short: when dbus-run-session leads the terminal's session, a Ctrl+C
  # ends it, and the terminal's hangup that follows reaches this script while it stops the program.
  trap '' INT TERM HUP
  stop_group "$program_group"
  stop_group "$devserver_group"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

health=http://127.0.0.1:8000/v1/health
data=${XDG_DATA_HOME:-$HOME/.local/share}/korvane-devserver
start_devserver() {
  echo "run: starting the fake Korvane server on http://127.0.0.1:8000"
  echo "run: the demo's accounts and files are kept in $data (delete it to start afresh)"
  in_own_session npm exec --workspace devserver -- tsx src/main.ts --port 8000 --state-file "$data/state.json" </dev/null
  devserver_group=$!
  # Until it answers, quietly: a refused connection is what a starting server gives.
  local deadline=$((SECONDS + 60))
  until curl -fs -o /dev/null --max-time 1 "$health"; do
    kill -0 "$devserver_group" 2>/dev/null || { echo "run: the fake server did not start" >&2; exit 1; }
    ((SECONDS < deadline)) || { echo "run: the fake server did not answer on http://127.0.0.1:8000 within 60 s" >&2; exit 1; }
    sleep 0.2
  done
}
serve_open_program() {
  echo "run: the program was already open; the fake Korvane server started for it answers on http://127.0.0.1:8000 until Ctrl+C here"
  local status=0
  wait "$devserver_group" || status=$?
  echo "run: the fake Korvane server stopped (exit status $status)" >&2
  exit "$status"
}

# One run command of the user's opens the program at a time, whatever session bus or display each runs in: a
# second one opens no second window (with a keychain prompt of its own). It starts a fake server for the open
# program when nothing answers on the port, and otherwise ends at once.
mkdir -p "$data"
exec {run_lock}>>"$data/run.lock"
if ! flock -n "$run_lock"; then
  if curl -fs -o /dev/null --max-time 2 "$health"; then
    echo "run: the program is already open from another run command, with a server on http://127.0.0.1:8000; nothing started"
    exit 0
  fi
  start_devserver
  serve_open_program
fi
if curl -fs -o /dev/null --max-time 2 "$health"; then
  echo "run: a server already answers on http://127.0.0.1:8000; using it"
else
  start_devserver
fi

program=(build/native/korvane "$@")
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run: no display found; running under Xvfb (screen :99 is not visible here)"
  program=(xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "${program[@]}")
fi
# A program already open in this session takes the new one's start, and the new one ends at once: a fake server
# started for it then serves the open program (one whose own server stopped), so it runs on until Ctrl+C here.
already_open=no
if [[ -n $devserver_group && ${program[0]} != xvfb-run ]] &&
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner dev.korvane.desktop 2>/dev/null | grep -q true; then
  already_open=yes
fi
in_own_session "${program[@]}"
program_group=$!
status=0
if [[ -n $devserver_group ]]; then
  # Whichever ends first. A fake server that dies is said at once; the program goes on without it.
  ended=
  wait -n -p ended "$program_group" "$devserver_group" || status=$?
  if [[ $ended == "$devserver_group" ]]; then
    echo "run: the fake Korvane server stopped (exit status $status) while the program runs; nothing answers on http://127.0.0.1:8000 now" >&2
    status=0
    wait "$program_group" || status=$?
  elif [[ $already_open == yes && $status == 0 ]]; then
    serve_open_program
  fi
else
  wait "$program_group" || status=$?
fi
exit "$status"
