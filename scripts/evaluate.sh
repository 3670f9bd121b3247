#!/usr/bin/env bash
# The evaluation: a clip of the built-in scene with its ground truth, tracked
# headless with every feature type and scored against the truth. Results in
# out/evaluation/FEATURE (track.csv, score.json, summary.json, trajectory.png).
# FRAMES (default 900, 30 s) sets the clip's length.
# Installs what is missing and builds on the way.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
scripts/build.sh objtrack objtrack-makeclip
out=out/evaluation
mkdir -p "$out"
selection=$("$build/objtrack-makeclip" "$out/clip.avi" "${FRAMES:-900}" 0 "$out/truth.csv")
for feature in hue saturation-hue lbp-hue lbp-saturation-hue; do
  echo "== $feature"
  "$build/objtrack" --video "$out/clip.avi" --select "$selection" --feature "$feature" \
    --headless --output "$out/$feature" --ground-truth "$out/truth.csv" 2>&1 |
    grep -v '^interval:'
done
