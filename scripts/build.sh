#!/usr/bin/env bash
# Installs what is missing, configures BUILD_DIR (default build) and builds
# the targets named, for the scripts that run objtrack's programs. DEPS names
# the set of packages to install (scripts/install-deps.sh: all by default).
#   build.sh TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh "${DEPS:-all}"
build="${BUILD_DIR:-build}"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "$@"
