#!/usr/bin/env bash
# Builds everything and runs every test, each in its own temporary state root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build
# The manager's form tests need a display: a private X server for the run.
xvfb-run -a ctest --output-on-failure -j"$(nproc)" --timeout 600
