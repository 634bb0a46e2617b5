#!/usr/bin/env bash
# Starts the real program on its own X display and session bus, waits until
# the page has shown the native greeting (the page puts it in the window
# title), saves a screenshot and checks that it is not blank.
#   window-smoke.sh <korvane binary> <screenshot.png>
set -euo pipefail
program=$1
shot=$2
mkdir -p "$(dirname "$shot")"

run_inside() {
  "$program" >"$shot.log" 2>&1 &
  local pid=$!
  local found=
  for _ in $(seq 300); do
    if xwininfo -root -tree 2>/dev/null | grep -q 'Korvane: Hello, Korvane!'; then found=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $found ]]; then
    echo "window-smoke: the greeting never reached the window title"; cat "$shot.log"
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  sleep 0.5
  import -window root "$shot"
  kill "$pid"
  wait "$pid" || true
  # A blank screen has a single colour: require some spread.
  local spread
  spread=$(convert "$shot" -colorspace Gray -format '%[fx:standard_deviation]' info:)
  echo "window-smoke: screenshot $shot (grey deviation $spread)"
  awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }'
}
if [[ ${3:-} == --inside ]]; then
  run_inside
else
  xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$0" "$program" "$shot" --inside
fi
