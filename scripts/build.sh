#!/usr/bin/env bash
# Configures (once) and builds the native program, its page and its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORVANE_BUILD_DIR:-build/native}
if [[ ! -f $build/build.ninja ]]; then
  cmake -S native -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" ${KORVANE_BUILD_TARGETS:-}
