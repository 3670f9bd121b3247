#!/usr/bin/env bash
# The analysers: clang-format, clang-tidy and cppcheck on the program's sources.
# BUILD_DIR names a configured build folder (its compile_commands.json).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${BUILD_DIR:-build}"
[ -f "$build/compile_commands.json" ] || cmake --preset release -B "$build" >/dev/null

echo "clang-format"
find sources tests bench fuzz eval -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run --Werror

echo "cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr --quiet \
  -I sources --suppress=missingIncludeSystem --error-exitcode=1 sources/

echo "clang-tidy"
output=$(run-clang-tidy -quiet -p "$build" -j "$(nproc)" "$(pwd)/sources/.*\.cpp" 2>/dev/null)
# The tests, the bench and the tools keep to the same names.
output+=$(run-clang-tidy -quiet -p "$build" -j "$(nproc)" -checks='-*,readability-identifier-naming' \
  "$(pwd)/(tests|bench|eval)/.*\.cpp" 2>/dev/null)
if grep -E '(warning|error):' <<<"$output"; then
  echo "clang-tidy found the problems above" >&2
  exit 1
fi
echo "analysers clean"
