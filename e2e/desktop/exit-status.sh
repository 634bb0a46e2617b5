#!/bin/bash
# Runs the program given in KORVANE_WRAPPED_BINARY with these arguments and appends its exit status to
# KORVANE_EXIT_FILE when it ends (128 + the signal when a signal ended it, 139 for a crash), so that a test
# sees how each run ended. A SIGTERM for this script is passed on to the program.
# Waits for the process $1, passing a SIGTERM on to it, and returns its status.
pass_on() {
  child=$1
  trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
  while true; do
    wait "$child"
    status=$?
    kill -0 "$child" 2>/dev/null || return "$status"
  done
}

if [ "$1" = "--watch" ]; then
  shift
  "$KORVANE_WRAPPED_BINARY" "$@" &
  pass_on $!
  status=$?
  echo "$status" >>"$KORVANE_EXIT_FILE"
  exit "$status"
fi
# The watcher, in a session of its own, outlives this script: the driver kills it when the program takes a
# while to end after the session.
setsid "$0" --watch "$@" &
pass_on $!
