#!/usr/bin/env bash
# Installs, builds and runs every test: ctest (C++), Vitest (page and fake
# server), the TypeScript checks and Playwright. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh || exit 1
bash scripts/build.sh || exit 1

status=0
step() {
  echo "== $1"
  shift
  "$@" || { echo "== FAILED: $*"; status=1; }
}

jobs=$(nproc)
# A build that lets a warning through would keep every step below green.
step "warnings fail the build" python3 native/cmake/check_werror.py build/native/compile_commands.json
step "ctest" dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --test-dir build/native --output-on-failure -j "$jobs" --timeout 300
step "eslint" npm run lint
step "prettier" npm run format:check
step "clang-format" bash -c 'git ls-files -z "native/*.cpp" "native/*.h" | xargs -0 clang-format --dry-run -Werror'
step "typecheck: web" npm exec --workspace web -- tsc -b
step "typecheck: devserver" npm run typecheck --workspace devserver
step "typecheck: e2e" npm run typecheck --workspace e2e
step "vitest: web" npm test --workspace web
step "vitest: devserver" npm test --workspace devserver
step "fuzz (short)" bash scripts/fuzz.sh
step "playwright" env KORVANE_WEB_DIST="$PWD/build/native/web-dist" npm test --workspace e2e
exit $status
