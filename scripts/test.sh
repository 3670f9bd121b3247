#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs the
# tests of one of CMakePresets.json's builds: PRESET release (the default,
# into build/), asan (ASan and UBSan, build-sanitize/) or tsan (ThreadSanitizer
# on the tests labelled tsan, build-tsan/). Extra arguments go to CMake.
# BUILD_DIR picks another build folder, where the whole tree is built.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
preset="${PRESET:-release}"
if [ -n "${BUILD_DIR:-}" ]; then
  cmake --preset "$preset" -B "$BUILD_DIR" "$@" >/dev/null
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"
  ctest --preset "$preset" --test-dir "$BUILD_DIR" --parallel "$(nproc)"
else
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" --parallel "$(nproc)"
  ctest --preset "$preset" --parallel "$(nproc)"
fi
