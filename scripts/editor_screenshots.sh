#!/usr/bin/env bash
# Takes a picture of every action editor (each page of Send Mail's, and the
# script editor's fields editor), as an administrator would see it, under a
# private X server with a window manager (scripts/on-desktop.sh) and in a
# fresh state root: scripts/editor_screenshots.sh [FOLDER] (default
# build/screenshots/editors). Look at them; they are never compared pixel by
# pixel. A GTK critical warning fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
out=${1:-build/screenshots/editors}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target editor_screenshots
mkdir -p "$out"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
KESTRUNE_ROOT=$root scripts/on-desktop.sh build/bin/editor_screenshots "$out"
