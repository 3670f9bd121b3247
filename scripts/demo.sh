#!/usr/bin/env bash
# Runs the tracker on the built-in scene: in windows when a display is
# present, otherwise headless, writing its results to out/demo.
# Installs what building and running need and is missing (no test tools or
# linters: scripts/test.sh adds those), and builds on the way.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
DEPS=build scripts/build.sh objtrack
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/objtrack" --demo "$@"
fi
mkdir -p out
echo "no display: running headless, results in out/demo (track.csv, result.avi, trajectory.png, summary.json)"
exec "$build/objtrack" --demo --headless --output out/demo "$@"
