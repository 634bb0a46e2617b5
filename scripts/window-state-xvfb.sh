#!/usr/bin/env bash
# Moves and resizes the real window under Xvfb, restarts the program and
# checks that it comes back where it was; then hands a korvane:// link to a
# second launch and checks that the running instance takes it.
#   window-state-xvfb.sh <korvane binary> <work dir>
set -euo pipefail
program=$1
work=$2

inside() {
  export XDG_CONFIG_HOME=$work/config
  rm -rf "$work" && mkdir -p "$work"
  wait_window() {
    for _ in $(seq 200); do
      id=$(xdotool search --onlyvisible --name '^Korvane' 2>/dev/null | head -1 || true)
      [[ -n $id ]] && { echo "$id"; return 0; }
      sleep 0.1
    done
    return 1
  }
  geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'; }

  "$program" >"$work/first.log" 2>&1 &
  pid=$!
  id=$(wait_window)
  sleep 1
  xdotool windowmove "$id" 140 90
  xdotool windowsize "$id" 1240 820
  sleep 1
  before=$(geometry "$id")
  kill "$pid"; wait "$pid" || true
  [[ -f $XDG_CONFIG_HOME/dev.korvane.desktop/window-state.json ]] || { echo "no window-state.json written"; cat "$work/first.log"; return 1; }

  "$program" >"$work/second.log" 2>&1 &
  pid=$!
  id=$(wait_window)
  sleep 1
  after=$(geometry "$id")
  echo "window-state: before [$before] after [$after]"
  [[ $before == "$after" ]] || { cat "$XDG_CONFIG_HOME/dev.korvane.desktop/window-state.json"; return 1; }

  # A second launch with a deep link hands it to this instance and exits.
  timeout 20 "$program" "korvane://integrations/google/connected" >"$work/third.log" 2>&1
  kill -0 "$pid" || { echo "the running instance ended"; return 1; }
  grep -q "deep link" "$work/second.log" || { echo "the running instance did not receive the link"; cat "$work/second.log"; return 1; }
  kill "$pid"; wait "$pid" || true
  echo "window-state: ok"
}

if [[ ${3:-} == --inside ]]; then
  inside
else
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$0" "$program" "$work" --inside
fi
