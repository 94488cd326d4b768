#!/usr/bin/env bash
# Builds everything and runs every test, each in its own temporary state root.
#
#   scripts/test.sh             the tests (build/), the clang build that
#                               checks the locks (scripts/thread_safety.sh,
#                               build-clang/), then each fuzz target for a few
#                               seconds (scripts/fuzz.sh, build-fuzz/)
#   scripts/test.sh --sanitize  the tests built with AddressSanitizer and
#                               UndefinedBehaviorSanitizer (build-sanitize/)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=plain
case "${1:-}" in
  "") ;;
  --sanitize) mode=sanitize ;;
  *) echo "usage: scripts/test.sh [--sanitize]" >&2; exit 2 ;;
esac

scripts/install-deps.sh

if [ "$mode" = plain ]; then
  # The tests too, also in a build folder that the install configured
  # without them.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_BUILD_TESTS=ON >/dev/null
  cmake --build build -j"$(nproc)"
  (
    cd build
    # The manager's form tests need a display: a private X server for the run.
    xvfb-run -a ctest --output-on-failure -j"$(nproc)" --timeout 600
  )
  scripts/thread_safety.sh
  scripts/fuzz.sh 10
  exit 0
fi

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)"
cd build-sanitize
# Every program the tests start is built the same way and reads the same
# options: a finding ends it with a report and a failing exit code. The
# desktop libraries' own process-long allocations are no finding.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/../tests/support/lsan.supp}"
xvfb-run -a ctest --output-on-failure -j"$(nproc)" --timeout 900
