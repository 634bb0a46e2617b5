#!/usr/bin/env bash
# Configures (once) and builds the native program, its page and its tests; a
# compiler warning in our own code fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORVANE_BUILD_DIR:-build/native}
# A build folder configured without KORVANE_WERROR (by a plain cmake, say) is
# configured again with it, so that a warning fails this build too.
if [[ ! -f $build/build.ninja ]] || ! grep -qx 'KORVANE_WERROR:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S native -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON >/dev/null
fi
ninja -C "$build" ${KORVANE_BUILD_TARGETS:-}
