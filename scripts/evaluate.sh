#!/usr/bin/env bash
# The evaluation: objtrack and OpenCV's own trackers on clips of hard cases,
# scored against the truth into OUT/report.md, OUT/success.png and
# OUT/precision.png, as the tracking benchmarks' one-pass evaluation (OPE)
# scores: success (overlap above 0.5), the area under the success curve (AUC),
# precision (reported box centre within 20 px), frame 0 and frames without a
# true box left out.
#
#   scripts/evaluate.sh                     the generated clips (objtrack-evalclips) in
#                                           out/evaluation; every tracker starts on frame 1 with
#                                           its true box and steps on every other frame, as
#                                           objtrack does by design
#   scripts/evaluate.sh --sequences DIR     the sequences of DIR laid out as the public tracking
#                                           benchmarks lay them out (DIR/SEQ/img/0001.jpg ... and
#                                           DIR/SEQ/groundtruth_rect.txt or groundtruth.txt, boxes
#                                           or VOT corners), in out/evaluation-sequences; every
#                                           tracker starts on frame 0 with line 1's box and steps
#                                           on every later frame
#   scripts/evaluate.sh --sequences DIR --sre
#                                           the spatial robustness evaluation of the benchmarks
#                                           (OTB's SRE): the same, once from each of twelve boxes
#                                           a little off line 1's (objtrack-evalstarts), each
#                                           start's evaluation in OUT/START and their means in
#                                           OUT/report.md
#
# Each run is timed as a whole process (wall clock, start-up and decoding
# included; on the batch, in its worker, start-up left out) and leaves its
# folder in OUT/CLIP/runs/RUN. Settings from the environment:
#   FRAMES    length of the generated clips (default 300)
#   TRACKERS  objtrack's runs, words TRACKER:FEATURE (--tracker TRACKER --feature FEATURE) or
#             just FEATURE (no --tracker option); default the classic tracker with each of the
#             four features and the robust one with those and auto. A run whose objtrack exits
#             with status 2 at its options is skipped, and the report says so. For a quick look
#             while tuning, name only the runs wanted (TRACKERS=robust:auto PEERS=).
#   PEERS     OpenCV's trackers to run (default: camshift csrt kcf mosse; empty for none)
#   CLIPS     only these clips or sequences, by folder name (default: all)
#   OBJTRACK  how objtrack's runs are made: library (objtrack's library driven by
#             objtrack-peers, writing only track.csv; the default on the clips), program (the
#             objtrack program, which needs --output, and so writes result.avi too, for its
#             track.csv) or, for --sequences only, batch (the default there: all of objtrack's
#             runs as one objtrack-batch of a local Dask cluster, one worker per core, after
#             the peers; its seconds are each run's in its worker, the process start-up left
#             out). All give the same steps (tests/apiTest.cpp pins them).
#   JOBS      runs side by side (default: one per processor)
#   OUT       the output folder
# Installs what is missing and builds on the way. Exits 1 when a run failed:
# the report is then not written, since its means would be over different clips.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"

usage="usage: scripts/evaluate.sh [--sequences DIR [--sre]]"
sequences=""
sre=""
if [ "${1:-}" = "--sequences" ]; then
  [ -d "${2:-}" ] || {
    echo "evaluate.sh: --sequences needs a folder" >&2
    exit 2
  }
  sequences="$2"
  case "${3:-}" in
  "") ;;
  --sre) sre=yes ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
  esac
  [ $# -le 3 ] || {
    echo "$usage" >&2
    exit 2
  }
elif [ $# -gt 0 ]; then
  echo "$usage" >&2
  exit 2
fi

scripts/build.sh objtrack objtrack-evalclips objtrack-peers objtrack-evalreport objtrack-evalstarts >/dev/null

features="hue saturation-hue lbp-hue lbp-saturation-hue"
defaultTrackers="$(for f in $features; do echo -n "classic:$f "; done)"
defaultTrackers+="$(for f in $features auto; do echo -n "robust:$f "; done)"
read -r -a trackers <<<"${TRACKERS:-$defaultTrackers}"
read -r -a peers <<<"${PEERS-camshift csrt kcf mosse}"
read -r -a only <<<"${CLIPS:-}"
jobs="${JOBS:-$(nproc)}"
objtrackPath="${OBJTRACK:-$([ -n "$sequences" ] && echo batch || echo library)}"
case "$objtrackPath" in
library | program) ;;
batch)
  [ -n "$sequences" ] || {
    echo "evaluate.sh: OBJTRACK=batch is for --sequences only" >&2
    exit 2
  }
  scripts/build.sh objtrack_python >/dev/null
  ;;
*)
  echo "evaluate.sh: OBJTRACK takes library, program or batch, not '$objtrackPath'" >&2
  exit 2
  ;;
esac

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

# How each tracker is started on a clip (set per set below): the options that
# give the rhythm and the start.
startOptions=()

# runObjtrack CLIPDIR VIDEO WORD
runObjtrack() {
  local clip="$1" video="$2" word="$3" dir options=() status=0
  dir="$clip/runs/$(runName "$word")"
  if [ "$objtrackPath" = library ]; then
    timed "$dir" "$build/objtrack-peers" --tracker "$word" --video "$video" "${startOptions[@]}" \
      --output "$dir" || status=$?
  else
    case "$word" in
    *:*) options=(--tracker "${word%%:*}" --feature "${word#*:}") ;;
    *) options=(--feature "$word") ;;
    esac
    timed "$dir" "$build/objtrack" --video "$video" "${startOptions[@]}" "${options[@]}" \
      --headless --output "$dir" || status=$?
  fi
  if [ "$status" -eq 2 ] && [ "${word%%:*}" != "$word" ] &&
    grep -qE -- "(--tracker|--feature) takes|no tracker '" "$dir/log.txt"; then
    # This objtrack does not know the tracker or the feature.
    local why
    why=$(grep -v '^interval:' "$dir/log.txt" | head -n 1)
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "objtrack exited with status 2 on $word: $why" >"$dir/skipped"
  elif [ "$status" -ne 0 ]; then
    echo "$dir: objtrack exited with status $status" >>"$out/failures"
  fi
}

# runPeer CLIPDIR VIDEO NAME
runPeer() {
  local clip="$1" video="$2" name="$3" dir status=0
  dir="$clip/runs/peer-$name"
  timed "$dir" "$build/objtrack-peers" --tracker "$name" --video "$video" "${startOptions[@]}" \
    --output "$dir" || status=$?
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

# Whether a clip or sequence is among those CLIPS asks for.
wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  local name
  for name in "${only[@]}"; do
    [ "$name" = "$1" ] && return 0
  done
  return 1
}

# csvField TEXT: TEXT as one field of a CSV row.
csvField() {
  echo "\"${1//\"/\"\"}\""
}

# evaluateClip CLIPDIR VIDEO [TRUTH [SELECT]]: every run on one clip; objtrack's
# become rows of the batch's manifest with OBJTRACK=batch.
evaluateClip() {
  local word name tracker feature
  for word in "${trackers[@]}"; do
    if [ "$objtrackPath" = batch ]; then
      tracker="" feature="$word"
      [ "${word%%:*}" = "$word" ] || tracker="${word%%:*}" feature="${word#*:}"
      echo "$(csvField "$2"),$(csvField "${4:-}"),$(csvField "$3"),$tracker,$feature,$(basename "$1").$(runName "$word")" \
        >>"$out/objtrack.csv"
    else
      spawn runObjtrack "$1" "$2" "$word"
    fi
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

# runBatch: objtrack's runs of $out/objtrack.csv (one row per sequence and run,
# named SEQ.RUN) on objtrack-batch, each moved to OUT/SEQ/runs/RUN with its
# seconds in its worker. A run word the batch refuses (an objtrack without
# that tracker or feature) is skipped, as on the other paths, and the rest
# run again without it.
runBatch() {
  local manifest="$out/objtrack.csv" status=0 line why row run seq
  "$build/objtrack-batch" "$manifest" --output "$out/batch" >"$out/batch.log" 2>&1 || status=$?
  if [ "$status" -eq 2 ] && grep -qE "^objtrack-batch: .*: line [0-9]+: (tracker|feature) " "$out/batch.log"; then
    grep -E ": line [0-9]+: (tracker|feature) " "$out/batch.log" | while read -r _ _ _ line why; do
      row=$(sed -n "${line%:}p" "$manifest")
      run="${row##*.}"
      for seq in "$out"/*/truth.txt; do
        mkdir -p "${seq%/truth.txt}/runs/$run"
        echo "objtrack-batch refused ${run#objtrack-}: $why" >"${seq%/truth.txt}/runs/$run/skipped"
      done
    done
    mv "$manifest" "$out/objtrack-all.csv"
    while read -r row; do
      run="${row##*,}"
      [ -f "$out/${run%.*}/runs/${run##*.}/skipped" ] || echo "$row"
    done <"$out/objtrack-all.csv" >"$manifest"
    status=0
    [ "$(wc -l <"$manifest")" -eq 1 ] ||
      "$build/objtrack-batch" "$manifest" --output "$out/batch" >"$out/batch.log" 2>&1 || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    tr '\r' '\n' <"$out/batch.log" | grep -E "^objtrack-batch: .*: failed: " >>"$out/failures" || true
    echo "objtrack-batch exited with status $status: $(grep -v '^20..-' "$out/batch.log" | tail -n 1)" >>"$out/failures"
  fi
  for run in "$out"/batch/*/; do
    run="$(basename "$run")" seq="${run%.*}"
    [ -f "$out/batch/$run/summary.json" ] || continue
    mkdir -p "$out/$seq/runs"
    rm -rf "$out/$seq/runs/${run##*.}"
    mv "$out/batch/$run" "$out/$seq/runs/${run##*.}"
    sed -n 's/^ *"seconds": *\([0-9.]*\),*$/\1/p' "$out/$seq/runs/${run##*.}/summary.json" \
      >"$out/$seq/runs/${run##*.}/seconds"
  done
}

started=$SECONDS
# report: the report of $out from its runs, once every run has ended.
report() {
  wait
  running=0
  [ "$objtrackPath" != batch ] || [ ${#trackers[@]} -eq 0 ] || runBatch
  listRuns >"$out/runs.txt"
  local status=0
  "$build/objtrack-evalreport" "$out" || status=$?
  if [ "$status" -eq 0 ] && [ "$objtrackPath" = batch ]; then
    printf '\n%s\n' "objtrack's runs were made on objtrack-batch: their frames/s is over the seconds of decoding and tracking in the worker, the process start-up left out." >>"$out/report.md"
  fi
  return "$status"
}

# sequenceFiles SEQ: sets truthFile, firstPicture and pattern, the first
# picture's name as a printf pattern (0001.jpg gives %04d.jpg), for a
# benchmark sequence's folder; false when it has no truth or no numbered
# pictures. The pictures may be symbolic links (a folder of links into a dataset).
sequenceFiles() {
  local candidate first stem
  truthFile="" firstPicture="" pattern=""
  for candidate in groundtruth_rect.txt groundtruth.txt; do
    [ -f "$1/$candidate" ] && truthFile="$1/$candidate" && break
  done
  # head ends the pipe early, which pipefail would count as a failure.
  first=$(find -L "$1/img" -maxdepth 1 -type f -name '[0-9]*.*' -printf '%f\n' | sort | head -n 1) || true
  [ -n "$truthFile" ] && [ -n "$first" ] || return 1
  stem="${first%%.*}"
  pattern="%0${#stem}d.${first#*.}"
  firstPicture="$1/img/$first"
}

# evaluateSequences OUTDIR [START]: every run on every sequence of $sequences,
# started from line 1's box or, given START, from objtrack-evalstarts' box of
# that name; then the report of OUTDIR.
evaluateSequences() {
  out="$1"
  local start="${2:-}" seq name clip box
  rm -rf "$out"
  mkdir -p "$out"
  [ "$objtrackPath" != batch ] || echo "video,select,ground_truth,tracker,feature,name" >"$out/objtrack.csv"
  for seq in "$sequences"/*/; do
    seq="${seq%/}"
    name=$(basename "$seq")
    wanted "$name" || continue
    if ! sequenceFiles "$seq"; then
      echo "evaluate.sh: $seq has no img/NNNN.jpg or no groundtruth_rect.txt/groundtruth.txt, skipped" >&2
      continue
    fi
    clip="$out/$name"
    mkdir -p "$clip"
    # The benchmark's own file, read by objtrack's reader (boxes, corners, absent frames).
    cp "$truthFile" "$clip/truth.txt"
    find -L "$seq/img" -maxdepth 1 -type f -name '[0-9]*.*' | wc -l >"$clip/frames"
    box=""
    startOptions=(--every-frame --ground-truth "$truthFile")
    if [ -n "$start" ]; then
      box=$("$build/objtrack-evalstarts" "$truthFile" "$firstPicture" | awk -v n="$start" '$1 == n { print $2 }')
      if [ -z "$box" ]; then
        echo "$seq: objtrack-evalstarts gave no start $start" >>"$out/failures"
        continue
      fi
      startOptions=(--every-frame --select "$box")
    fi
    evaluateClip "$clip" "$(realpath "$seq")/img/$pattern" "$(realpath "$truthFile")" "$box"
  done
  report
}

status=0
if [ -z "$sequences" ]; then
  out="${OUT:-out/evaluation}"
  rm -rf "$out"
  mkdir -p "$out"
  echo "evaluate.sh: clips of ${FRAMES:-300} frames into $out"
  "$build/objtrack-evalclips" "$out" "${FRAMES:-300}" >/dev/null
  for clip in "$out"/*/; do
    clip="${clip%/}"
    if ! wanted "$(basename "$clip")"; then
      rm -rf "$clip"
      continue
    fi
    startOptions=(--select "$(cat "$clip/selection.txt")")
    evaluateClip "$clip" "$clip/clip.avi"
  done
  report || status=$?
elif [ -z "$sre" ]; then
  out="${OUT:-out/evaluation-sequences}"
  echo "evaluate.sh: the sequences of $sequences into $out, $jobs runs at a time"
  evaluateSequences "$out" || status=$?
else
  root="${OUT:-out/evaluation-sre}"
  rm -rf "$root"
  mkdir -p "$root"
  # The starts' names, from the first sequence there is.
  starts=()
  for seq in "$sequences"/*/; do
    sequenceFiles "${seq%/}" || continue
    read -r -a starts <<<"$("$build/objtrack-evalstarts" "$truthFile" "$firstPicture" | cut -d' ' -f1 | tr '\n' ' ')"
    break
  done
  [ ${#starts[@]} -gt 0 ] || {
    echo "evaluate.sh: no sequence in $sequences to take the starts from" >&2
    exit 2
  }
  echo "evaluate.sh: the sequences of $sequences from ${#starts[@]} starts into $root, $jobs runs at a time"
  for start in "${starts[@]}"; do
    evaluateSequences "$root/$start" "$start" >/dev/null || status=$?
    [ ! -f "$root/$start/failures" ] || cat "$root/$start/failures" >>"$root/failures"
  done
  printf '%s\n' "${starts[@]}" >"$root/starts.txt"
  out="$root"
  [ "$status" -ne 0 ] || "$build/objtrack-evalreport" "$out" || status=$?
fi
if [ "$status" -eq 0 ]; then
  echo "evaluate.sh: done in $((SECONDS - started)) s: $out/report.md$([ -n "$sre" ] || echo ", $out/success.png, $out/precision.png")"
fi
if [ -f "$out/failures" ]; then
  echo "evaluate.sh: some runs failed:" >&2
  cat "$out/failures" >&2
  exit 1
fi
exit "$status"
