#!/usr/bin/env bash
# The evaluation: objtrack and OpenCV's own trackers on clips of hard cases,
# scored against the truth into OUT/report.md, OUT/success.png and
# OUT/precision.png.
#
#   scripts/evaluate.sh                     the generated clips (objtrack-evalclips) in out/evaluation
#   scripts/evaluate.sh --sequences DIR     the sequences of DIR laid out as the public tracking
#                                           benchmarks lay them out (DIR/SEQ/img/0001.jpg ... and
#                                           DIR/SEQ/groundtruth_rect.txt or groundtruth.txt), in
#                                           out/evaluation-sequences
#
# Each run is timed as a whole process (wall clock) and leaves its folder in
# OUT/CLIP/runs/RUN. Settings from the environment:
#   FRAMES    length of the generated clips (default 300)
#   TRACKERS  objtrack's runs, words TRACKER:FEATURE (--tracker TRACKER --feature FEATURE) or
#             just FEATURE (no --tracker option); default the classic tracker with each of the
#             four features and the robust one with those and auto. A run whose objtrack exits
#             with status 2 at its options is skipped, and the report says so.
#   PEERS     OpenCV's trackers to run (default: camshift csrt kcf mosse)
#   JOBS      runs side by side (default: half the processors)
#   OUT       the output folder
# Installs what is missing and builds on the way.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"

sequences=""
if [ "${1:-}" = "--sequences" ]; then
  [ -d "${2:-}" ] || {
    echo "evaluate.sh: --sequences needs a folder" >&2
    exit 2
  }
  sequences="$2"
elif [ $# -gt 0 ]; then
  echo "usage: scripts/evaluate.sh [--sequences DIR]" >&2
  exit 2
fi

scripts/build.sh objtrack objtrack-evalclips objtrack-peers objtrack-evalreport >/dev/null

features="hue saturation-hue lbp-hue lbp-saturation-hue"
defaultTrackers="$(for f in $features; do echo -n "classic:$f "; done)"
defaultTrackers+="$(for f in $features auto; do echo -n "robust:$f "; done)"
read -r -a trackers <<<"${TRACKERS:-$defaultTrackers}"
read -r -a peers <<<"${PEERS:-camshift csrt kcf mosse}"
jobs="${JOBS:-$(($(nproc) / 2 > 0 ? $(nproc) / 2 : 1))}"

# The folder name of a run of objtrack.
runName() {
  case "$1" in
  *:*) echo "objtrack-${1%%:*}-${1#*:}" ;;
  *) echo "objtrack-$1" ;;
  esac
}

now() { date +%s.%N; }

# timed RUNDIR COMMAND...: runs COMMAND, its output into RUNDIR/log.txt, the
# wall-clock seconds into RUNDIR/seconds; returns its status.
timed() {
  local dir="$1" status=0 start end
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  start=$(now)
  "$@" >"$dir/log.txt" 2>&1 || status=$?
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' >"$dir/seconds"
  return "$status"
}

# runObjtrack CLIPDIR VIDEO TRUTH WORD
runObjtrack() {
  local clip="$1" video="$2" truth="$3" word="$4" dir options=() status=0
  dir="$clip/runs/$(runName "$word")"
  case "$word" in
  *:*) options=(--tracker "${word%%:*}" --feature "${word#*:}") ;;
  *) options=(--feature "$word") ;;
  esac
  timed "$dir" "$build/objtrack" --video "$video" --select "$(cat "$clip/selection.txt")" \
    "${options[@]}" --headless --output "$dir" --ground-truth "$truth" || status=$?
  if [ "$status" -eq 2 ] && [ "${word%%:*}" != "$word" ]; then
    # This objtrack does not know the option or its value.
    local why
    why=$(grep -v '^interval:' "$dir/log.txt" | head -n 1)
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "objtrack exited with status 2 on ${options[*]}: $why" >"$dir/skipped"
  elif [ "$status" -ne 0 ]; then
    echo "$dir: objtrack exited with status $status" >>"$out/failures"
  fi
}

# runPeer CLIPDIR VIDEO NAME
runPeer() {
  local clip="$1" video="$2" name="$3" dir status=0
  dir="$clip/runs/peer-$name"
  timed "$dir" "$build/objtrack-peers" --tracker "$name" --video "$video" \
    --select "$(cat "$clip/selection.txt")" --output "$dir" || status=$?
  [ "$status" -eq 0 ] || echo "$dir: objtrack-peers exited with status $status" >>"$out/failures"
}

# Runs its arguments in the background, at most $jobs at a time.
running=0
spawn() {
  "$@" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
}

# evaluateClip CLIPDIR VIDEO OBJTRACK-TRUTH: every run on one clip.
evaluateClip() {
  local word name
  for word in "${trackers[@]}"; do
    spawn runObjtrack "$1" "$2" "$3" "$word"
  done
  for name in "${peers[@]}"; do
    spawn runPeer "$1" "$2" "$name"
  done
}

# The run order for the report.
listRuns() {
  local word name
  for word in "${trackers[@]}"; do runName "$word"; done
  for name in "${peers[@]}"; do echo "peer-$name"; done
}

# The first image's name as a printf pattern: 0001.jpg gives %04d.jpg.
imagePattern() {
  local first stem
  first=$(find "$1" -maxdepth 1 -type f -name '[0-9]*.*' -printf '%f\n' | sort | head -n 1)
  [ -n "$first" ] || return 1
  stem="${first%%.*}"
  echo "%0${#stem}d.${first#*.}"
}

# A benchmark's box per line (frame n = line n, commas, tabs or spaces) as our
# CSV rows with 0-based frames; rows without a box (not a number, or no area) are left out.
convertTruth() {
  awk -F '[,\t ]+' 'BEGIN { print "frame,x,y,width,height" }
    { sub(/\r$/, ""); sub(/^[,\t ]+/, "") }
    NF >= 4 && $1 ~ /^-?[0-9.]+$/ && $2 ~ /^-?[0-9.]+$/ && $3 + 0 > 0 && $4 + 0 > 0 {
      print NR - 1 "," $1 "," $2 "," $3 "," $4 }' "$1"
}

started=$SECONDS
if [ -z "$sequences" ]; then
  out="${OUT:-out/evaluation}"
  rm -rf "$out"
  mkdir -p "$out"
  echo "evaluate.sh: clips of ${FRAMES:-300} frames into $out"
  "$build/objtrack-evalclips" "$out" "${FRAMES:-300}" >/dev/null
  for clip in "$out"/*/; do
    clip="${clip%/}"
    evaluateClip "$clip" "$clip/clip.avi" "$clip/truth.csv"
  done
else
  out="${OUT:-out/evaluation-sequences}"
  rm -rf "$out"
  mkdir -p "$out"
  for seq in "$sequences"/*/; do
    seq="${seq%/}"
    name=$(basename "$seq")
    truthFile=""
    for candidate in groundtruth_rect.txt groundtruth.txt; do
      [ -f "$seq/$candidate" ] && truthFile="$seq/$candidate" && break
    done
    pattern=$(imagePattern "$seq/img") || true
    if [ -z "$truthFile" ] || [ -z "$pattern" ]; then
      echo "evaluate.sh: $seq has no img/NNNN.jpg or no groundtruth_rect.txt/groundtruth.txt, skipped" >&2
      continue
    fi
    clip="$out/$name"
    mkdir -p "$clip"
    convertTruth "$truthFile" >"$clip/truth.csv"
    awk -F , 'NR == 3 { printf "%d,%d,%d,%d\n", $2 + 0.5, $3 + 0.5, $4 + 0.5, $5 + 0.5 }' \
      "$clip/truth.csv" >"$clip/selection.txt"
    find "$seq/img" -maxdepth 1 -type f -name '[0-9]*.*' | wc -l >"$clip/frames"
    video="$seq/img/$pattern"
    # objtrack is given the benchmark's own file once it reads that layout, our CSV until then.
    objtrackTruth="$clip/truth.csv"
    if "$build/objtrack" --video "$video" --select "$(cat "$clip/selection.txt")" --headless \
      --max-frames 2 --ground-truth "$truthFile" >/dev/null 2>&1; then
      objtrackTruth="$truthFile"
    fi
    evaluateClip "$clip" "$video" "$objtrackTruth"
  done
fi
wait
listRuns >"$out/runs.txt"
"$build/objtrack-evalreport" "$out" >/dev/null
echo "evaluate.sh: done in $((SECONDS - started)) s: $out/report.md, $out/success.png, $out/precision.png"
if [ -f "$out/failures" ]; then
  echo "evaluate.sh: some runs failed:" >&2
  cat "$out/failures" >&2
  exit 1
fi
