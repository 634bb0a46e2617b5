#!/usr/bin/env bash
# Installs what is missing, builds, starts the fake Korvane server on
# 127.0.0.1:8000 unless something already answers there, and opens the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
bash scripts/build.sh

devserver_pid=
cleanup() { [[ -n $devserver_pid ]] && kill "$devserver_pid" 2>/dev/null || true; }
trap cleanup EXIT

if curl -fsS -o /dev/null --max-time 2 http://127.0.0.1:8000/v1/health; then
  echo "run: a server already answers on http://127.0.0.1:8000"
else
  echo "run: starting the fake Korvane server on http://127.0.0.1:8000"
  npm exec --workspace devserver -- tsx src/main.ts --port 8000 &
  devserver_pid=$!
  for _ in $(seq 50); do
    curl -fsS -o /dev/null --max-time 1 http://127.0.0.1:8000/v1/health && break
    sleep 0.2
  done
fi

program=(build/native/korvane "$@")
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run: no display found; running under Xvfb (screen :99 is not visible here)"
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "${program[@]}"
else
  "${program[@]}"
fi
