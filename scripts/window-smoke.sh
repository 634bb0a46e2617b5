#!/usr/bin/env bash
# Starts the real program on its own X display and session bus, waits until
# its window shows the page, and saves that screenshot.
#   window-smoke.sh <korvane binary> <screenshot.png>
set -euo pipefail
program=$1
shot=$2
mkdir -p "$(dirname "$shot")"

run_inside() {
  "$program" >"$shot.log" 2>&1 &
  local pid=$!
  local spread=0
  # The web view is blank until the page has drawn its first screen: wait for
  # a screenshot with some spread (a blank screen has a single colour), for as
  # long as a busy machine may take to start a web process.
  local deadline=$((SECONDS + 180))
  while ((SECONDS < deadline)); do
    kill -0 "$pid" 2>/dev/null || break
    if xwininfo -root -tree 2>/dev/null | grep -q '"Korvane"'; then
      import -window root "$shot"
      spread=$(convert "$shot" -colorspace Gray -format '%[fx:standard_deviation]' info:)
      awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' && break
    fi
    sleep 0.2
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" || true
  echo "window-smoke: screenshot $shot (grey deviation $spread)"
  if ! awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }'; then
    echo "window-smoke: the page never drew"; cat "$shot.log"
    return 1
  fi
}
if [[ ${3:-} == --inside ]]; then
  run_inside
else
  xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$0" "$program" "$shot" --inside
fi
