#!/bin/bash
# Runs the program given in KORVANE_WRAPPED_BINARY with these arguments and appends its exit status to
# KORVANE_EXIT_FILE when it ends (128 + the signal when a signal ended it, 139 for a crash), so that a test
# sees how each run ended, and its process id to KORVANE_EXIT_FILE.pids when it starts. With
# KORVANE_MALLOC_PERTURB, the program alone overwrites the memory it frees with that byte (see
# perturb-only-here.c, built as KORVANE_PERTURB_LIBRARY). A SIGTERM for this script is passed on to the program.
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
  if [ -n "${KORVANE_MALLOC_PERTURB:-}" ]; then
    MALLOC_PERTURB_=$KORVANE_MALLOC_PERTURB LD_PRELOAD=$KORVANE_PERTURB_LIBRARY "$KORVANE_WRAPPED_BINARY" "$@" &
  else
    "$KORVANE_WRAPPED_BINARY" "$@" &
  fi
  echo "$!" >>"$KORVANE_EXIT_FILE.pids"
  pass_on $!
  status=$?
  echo "$status" >>"$KORVANE_EXIT_FILE"
  exit "$status"
fi
# The watcher, in a session of its own, outlives this script: the driver kills it when the program takes a
# while to end after the session.
setsid "$0" --watch "$@" &
pass_on $!
