#!/usr/bin/env bash
# Builds the code whose shared state is guarded by checked locks (the
# spooler and ktspoold, the service, the log, the registry's connections)
# with clang in build-clang/: clang's thread-safety analysis proves every use
# of a member marked GUARDED_BY under its lock, and any finding fails the
# build (platform/thread_annotations.h).
#
# Without clang the run fails: a check that passes by not running checks
# nothing (scripts/install-deps.sh installs clang).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null 2>&1; then
  echo "thread-safety: clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

work="$PWD/build-clang"
# Debug: the analysis needs no optimiser, and the build is the quicker for it.
cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRUNE_BUILD_TESTS=OFF >/dev/null
cmake --build "$work" -j"$(nproc)" --target kt3service ktspoold ktprint
echo "thread-safety: the locks of the service and the spooler hold"
