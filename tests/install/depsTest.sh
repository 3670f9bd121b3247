#!/usr/bin/env bash
# The demo command installs what building and running need, and no test tool,
# linter or packaging tool; the test command installs those too, and the demo
# asks for the build set.
#   depsTest.sh SOURCE_DIR
set -euo pipefail
root="$1"
fail() {
  echo "depsTest: FAILED: $*" >&2
  exit 1
}
build="$("$root/scripts/install-deps.sh" --list build)"
all="$("$root/scripts/install-deps.sh" --list all)"
for tool in clang clang-tidy clang-format cppcheck debootstrap xvfb xdotool pybind11-dev; do
  ! grep -qx "$tool" <<<"$build" || fail "the build set installs $tool"
  grep -qx "$tool" <<<"$all" || fail "the whole set lacks $tool"
done
for needed in cmake ninja-build libopencv-dev libavformat-dev libcli11-dev; do
  grep -qx "$needed" <<<"$build" || fail "the build set lacks $needed"
done
[ -z "$(comm -23 <(sort <<<"$build") <(sort <<<"$all"))" ] || fail "the whole set lacks part of build"
grep -q '^DEPS=build scripts/build.sh' "$root/scripts/demo.sh" || fail "demo.sh asks for another set"
grep -qx 'scripts/install-deps.sh' "$root/scripts/test.sh" || fail "test.sh installs less than all"
echo "ok: $(wc -l <<<"$build") packages to build and run, $(wc -l <<<"$all") in all"
