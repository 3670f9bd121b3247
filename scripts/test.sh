#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs the
# tests of one of CMakePresets.json's builds: PRESET release (the default,
# into build/), asan (ASan and UBSan, build-sanitize/) or tsan (ThreadSanitizer
# on the tests labelled tsan, build-tsan/). Extra arguments go to CMake.
# BUILD_DIR picks another build folder for release or asan, where every test runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
preset="${PRESET:-release}"
if [ -n "${BUILD_DIR:-}" ]; then
  # ctest's presets name their own folder, so the options are given here.
  if [ "$preset" = tsan ]; then
    echo "test.sh: BUILD_DIR takes the presets release and asan, not tsan" >&2
    exit 1
  fi
  cmake --preset "$preset" -B "$BUILD_DIR" "$@" >/dev/null
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"
  ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 900
else
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" --parallel "$(nproc)"
  ctest --preset "$preset" --parallel "$(nproc)"
fi
