#!/usr/bin/env bash
# Builds everything once and runs every test (GUI tests under a virtual X server).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TPX_BUILD_DIR:-build}
JOBS=${TPX_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TPX_CMAKE_ARGS:-}
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
exec xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$JOBS" "$@"
