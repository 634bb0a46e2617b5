#!/usr/bin/env bash
# Desktop benchmarks (not tests), on an Xvfb display and a session bus of their own:
# - launch to first page paint, the memory of the process tree a while after it,
#   and the peak resident size that /usr/bin/time -v reports, for the real program
#   and, beside it, a bare WebKitGTK window (minimal_webview) loading the same page
#   build from a file;
# - bridge round trips in the real program (e2e/desktop/bridge.bench.ts).
#   bench-desktop.sh [build dir (build/native)] [launches per program (7)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/native}")
runs=${2:-7}

inside() {

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The page build resolves its assets from the origin root; from a file they sit beside it.
  cp -r "$build/web-dist" "$work/page"
  sed -i "s#<base href=\"/\" />#<base href=\"file://$work/page/\" />#" "$work/page/index.html"

  # An unlocked keychain of its own: the page asks it for a saved session at start.
  XDG_DATA_HOME=$work/keyring gnome-keyring-daemon --unlock --components=secrets --foreground \
    <<<"korvane-bench" >/dev/null 2>&1 &
  local keyring=$!
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
    sleep 0.1
  done

  local results=$work/results.jsonl
  for ((i = 1; i <= runs; i++)); do
    for program in korvane minimal_webview; do
      local command=("$build/korvane")
      [[ $program == minimal_webview ]] && command=("$build/bench/minimal_webview" "$work/page/index.html")
      local line
      # Fresh configuration, data and cache folders: every launch starts signed out and cold.
      local home
      home=$(mktemp -d -p "$work")
      line=$(XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
        "$build/bench/launch_probe" -- \
        /usr/bin/time -v -o "$work/time.txt" "${command[@]}" 2>"$work/probe.log") \
        || { echo "bench-desktop: $program launch $i failed: $(grep launch_probe "$work/probe.log")" >&2; continue; }
      local peak
      peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
      echo "{\"program\": \"$program\", \"max_rss_kb\": $peak, ${line#\{}" | tee -a "$results"
    done
  done

  /usr/bin/python3 - "$results" <<'EOF'
import json, statistics, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
print()
print(f"{'program':<16} {'window ms':>10} {'paint ms':>10} {'tree PSS MiB':>13} {'max RSS MiB':>12} {'processes':>10}")
for program in ("korvane", "minimal_webview"):
    mine = [r for r in rows if r["program"] == program]
    med = lambda key: statistics.median(r[key] for r in mine)
    print(f"{program:<16} {med('window_ms'):>10.0f} {med('paint_ms'):>10.0f} {med('tree_pss_kb') / 1024:>13.1f} "
          f"{med('max_rss_kb') / 1024:>12.1f} {med('processes'):>10.0f}")
print(f"(medians of {len(mine)} launches each)")
EOF

  echo
  echo "bridge round trips:"
  KORVANE_BINARY=$build/korvane node_modules/.bin/tsx e2e/desktop/bridge.bench.ts 2>/dev/null | grep '^{'
  kill "$keyring"
}

if [[ ${3:-} == --inside ]]; then
  inside
else
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$0" "$build" "$runs" --inside
fi
