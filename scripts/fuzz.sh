#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short time
# (FUZZ_SECONDS, default 20). Longer runs by hand: FUZZ_SECONDS=3600.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
if [[ ! -f $build/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S native -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCHMARKS=OFF >/dev/null
fi
ninja -C "$build" json_reader_fuzz record_fuzz >/dev/null
for target in json_reader_fuzz record_fuzz; do
  mkdir -p "$build/corpus/$target"
  "$build/fuzz/$target" "$build/corpus/$target" -max_total_time="${FUZZ_SECONDS:-20}" -max_len=2048 \
    -print_final_stats=0 2>&1 | tail -n 2
done
