#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang++ (AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build folder and runs each for a
# bounded time on a copy of its seed corpus, so the repository stays as it is.
# Fails when any target finds something: a non-zero exit or a saved artifact
# (crash, leak, timeout, out-of-memory input), which is kept in the build folder.
# FUZZ_SECONDS: time per target (default 30); FUZZ_SECONDS_<target> (say
# FUZZ_SECONDS_readXML) gives one target its own. BUILD_DIR: build folder
# (default build-fuzz). FUZZ_TARGETS: the targets to run (default all).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

seconds="${FUZZ_SECONDS:-30}"
build="${BUILD_DIR:-build-fuzz}"
# Every fuzz/NAMEFuzz.cpp by default, as fuzz/CMakeLists.txt builds them.
every=""
for source in fuzz/*Fuzz.cpp; do
  name="${source##*/}"
  every+="${name%Fuzz.cpp} "
done
read -r -a targets <<<"${FUZZ_TARGETS:-$every}"

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d "${TMPDIR:-/tmp}/objtrack-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"

failed=()
for target in "${targets[@]}"; do
  corpus="$work/$target/corpus"
  artifacts="$work/$target/artifacts"
  mkdir -p "$corpus" "$artifacts" "$work/$target/tmp"
  cp -r fuzz/corpus/"$target"/. "$corpus"/
  own="FUZZ_SECONDS_$target"
  budget="${!own:-$seconds}"
  options=(-max_total_time="$budget" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$artifacts/")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  log="$work/$target/log"
  echo "fuzz_$target: ${budget} s"
  status=0
  TMPDIR="$work/$target/tmp" "$build/fuzz_$target" "${options[@]}" "$corpus" >"$log" 2>&1 ||
    status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|average_exec_per_sec)' "$log" |
    sed 's/^/  /' || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    echo "fuzz_$target found something (exit $status); its log:" >&2
    tail -n 60 "$log" >&2
    mkdir -p "$build/fuzz-artifacts"
    for artifact in "$artifacts"/*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "$build/fuzz-artifacts/$target-$(basename "$artifact")"
      echo "input kept as $build/fuzz-artifacts/$target-$(basename "$artifact")," \
        "base64: $(base64 -w0 "$artifact")" >&2
    done
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${seconds} s each but those given their own, nothing found"
