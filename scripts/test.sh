#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs
# every test. Extra arguments go to CMake (e.g. -DOBJTRACK_SANITIZE=ON).
# BUILD_DIR picks the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 900
