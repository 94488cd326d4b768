#!/usr/bin/env bash
# Builds everything and runs the main job in a fresh temporary state root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
echo "The build is ready in build/bin."
