#!/usr/bin/env bash
# The speed figures of the desktop program in one Markdown table (benchmarks,
# not tests: run by hand, on an Xvfb display and a session bus of their own):
# - launch to first page paint, the memory of the process tree a while after
#   it, and the peak resident size that /usr/bin/time -v reports, for the real
#   program and, beside it, a bare WebKitGTK window (minimal_webview) loading
#   the same page build from a file; launches alternate between the two;
# - bridge round trips in the real program (e2e/desktop/bridge.bench.ts);
# - attaching the largest file in the real program's composer against the
#   devserver (e2e/desktop/attach.bench.ts): the page's longest stall beside
#   the idle page's, and the time until the chip is ready beside a direct upload;
# - the page in the real program (e2e/desktop/page.bench.ts): opening long
#   conversations beside the page's own fetch of them, and 10,000 deltas
#   beside a bare WebKitGTK page taking the same stream;
# - the native benchmarks of the build: record decoding against nlohmann's
#   parse, uploads, the speech engine's overhead, capture and resampling;
# - the page in Chromium against the devserver (e2e/bench/page.bench.ts): the
#   first interactive screen, a 500-message conversation, 10,000 deltas.
# The raw figures stay in <build dir>/bench-results.
#   bench-desktop.sh [build dir (build/native)] [launches per program (7)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/native}")
runs=${2:-7}
results=$build/bench-results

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

  rm -rf "$results"
  mkdir -p "$results"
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
      echo "{\"program\": \"$program\", \"max_rss_kb\": $peak, ${line#\{}" | tee -a "$results/launches.jsonl" >&2
    done
  done

  echo "bench-desktop: bridge round trips" >&2
  KORVANE_BINARY=$build/korvane node_modules/.bin/tsx e2e/desktop/bridge.bench.ts 2>/dev/null \
    | grep '^{' | tee "$results/bridge.jsonl" >&2 || echo "bench-desktop: the bridge benchmark failed" >&2

  echo "bench-desktop: attaching the largest file" >&2
  KORVANE_BINARY=$build/korvane node_modules/.bin/tsx e2e/desktop/attach.bench.ts 2>/dev/null \
    | grep '^{' | tee "$results/attach.jsonl" >&2 || echo "bench-desktop: the attach benchmark failed" >&2

  echo "bench-desktop: the page in the program" >&2
  KORVANE_BINARY=$build/korvane node_modules/.bin/tsx e2e/desktop/page.bench.ts 2>/dev/null \
    | grep '^{' | tee "$results/desktop-page.jsonl" >&2 || echo "bench-desktop: the program's page benchmark failed" >&2
  kill "$keyring"
}

outside() {
  for bench in records_bench upload_bench engine_bench speech_capture_bench; do
    echo "bench-desktop: $bench" >&2
    "$build/bench/$bench" --benchmark_format=json >"$results/$bench.json" 2>/dev/null \
      || echo "bench-desktop: $bench failed" >&2
  done
  echo "bench-desktop: page in Chromium" >&2
  KORVANE_WEB_DIST=$build/web-dist xvfb-run -a -s "-screen 0 1600x1000x24" node_modules/.bin/tsx e2e/bench/page.bench.ts | tee "$results/page.jsonl" >&2 \
    || echo "bench-desktop: the page benchmark failed" >&2

  echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)," \
    "load average before the run $load; commit $(git rev-parse --short HEAD), $(date -u '+%Y-%m-%d %H:%M UTC')."
  echo
  /usr/bin/python3 scripts/bench-table.py "$results"
}

if [[ ${3:-} == --inside ]]; then
  inside
else
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$0" "$build" "$runs" --inside
  outside
fi
