#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the library's example
# against it with find_package(objtrack) and with pkg-config, runs both on a
# generated clip and checks they follow the object:
#   consumerTest.sh BUILD_DIR MAKECLIP
set -euo pipefail
build="$1"
makeClip="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "consumerTest: FAILED: $*" >&2
  exit 1
}

# The example the documentation shows is this one, line for line (docs/library.md,
# or the README once it is told there).
exampleShownIn() {
  EXAMPLE="$(cat "$here/example.cpp")" awk '
    /^```cpp$/ { inBlock = 1; block = ""; next }
    inBlock && /^```$/ { inBlock = 0; if (block == ENVIRON["EXAMPLE"] "\n") shown = 1; next }
    inBlock { block = block $0 "\n" }
    END { exit !shown }' "$1"
}
shown=no
for doc in "$here/../../README.md" "$here/../../docs/library.md"; do
  [ -f "$doc" ] && exampleShownIn "$doc" && shown=yes
done
[ "$shown" = yes ] || fail "neither README.md nor docs/library.md shows tests/consumer/example.cpp"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
library="$(find "$prefix" -name 'libobjtrack.so.1' -print -quit)"
[ -n "$library" ] || fail "no libobjtrack.so.1 under $prefix"
libDir="$(dirname "$library")"
for file in "$prefix/include/objtrack/tracker.h" "$libDir/libobjtrack.so" \
  "$libDir/cmake/objtrack/objtrackConfig.cmake" "$libDir/pkgconfig/objtrack.pc"; do
  [ -e "$file" ] || fail "the install left no $file"
done
# Consumers see the public header alone, not the core's.
headers="$(cd "$prefix/include" && find . -type f | sort)"
[ "$headers" = "./objtrack/tracker.h" ] || fail "installed headers: $headers"
# The library shows nothing and reads no files: no HighGUI, video I/O or image codecs.
if grep -E 'opencv_(highgui|videoio|imgcodecs)' <<<"$(ldd "$library")"; then
  fail "libobjtrack.so.1 needs the libraries above"
fi
echo "installed into $prefix: the library, its header, the CMake and pkg-config packages"

cmake -S "$here" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
  fail "configuring the example with find_package(objtrack)"
cmake --build "$work/cmake-build" >/dev/null || fail "building the example with find_package"
loads="$(ldd "$work/cmake-build/example")"
grep -q "$libDir/libobjtrack.so.1" <<<"$loads" ||
  fail "the find_package build does not load the installed libobjtrack.so.1"
# pkg-config puts only the OpenCV libraries the library's interface uses on the link line.
libs="$(PKG_CONFIG_PATH="$libDir/pkgconfig" pkg-config --libs objtrack)"
[ "$(tr ' ' '\n' <<<"$libs" | grep '^-l' | sort | tr '\n' ' ')" = \
  "-lobjtrack -lopencv_core -lopencv_imgproc -lopencv_video " ] ||
  fail "pkg-config --libs objtrack: $libs"
PKG_CONFIG_PATH="$libDir/pkgconfig" pkg-config --cflags objtrack | grep -q opencv4 ||
  fail "pkg-config --cflags objtrack names no OpenCV headers"
mkdir "$work/pc-build"
PKG_CONFIG_PATH="$libDir/pkgconfig" make -s -f "$here/Makefile" OUT="$work/pc-build" ||
  fail "building the example with pkg-config"

frames=60
box="$("$makeClip" "$work/clip.avi" "$frames" 10 "$work/truth.csv")"
read -r x y width height <<<"${box//,/ }"
"$work/cmake-build/example" "$work/clip.avi" "$x" "$y" "$width" "$height" >"$work/cmake.txt"
LD_LIBRARY_PATH="$libDir" "$work/pc-build/example" "$work/clip.avi" "$x" "$y" "$width" \
  "$height" >"$work/pc.txt"
cmp -s "$work/cmake.txt" "$work/pc.txt" || fail "the two builds print different boxes"
[ "$(wc -l <"$work/cmake.txt")" -eq $((frames - 1)) ] ||
  fail "$(wc -l <"$work/cmake.txt") boxes printed, not $((frames - 1))"

# Every box found, its centre within 5 px of the object's true centre.
awk -F'[ ,]' -v limit=5 '
  NR == FNR { if (FNR > 1) { tx[$1] = $2 + $4 / 2; ty[$1] = $3 + $5 / 2 }; next }
  {
    if ($2 != "found") { print "frame " $1 ": lost"; bad = 1; next }
    dx = $3 + $5 / 2 - tx[$1]; dy = $4 + $6 / 2 - ty[$1]; d = sqrt(dx * dx + dy * dy)
    if (d > limit) { print "frame " $1 ": box centre " d " px from the object"; bad = 1 }
    if (d > worst) worst = d
  }
  END { if (!bad) printf "worst centre error %.1f px\n", worst; exit bad }
' "$work/truth.csv" "$work/cmake.txt" || fail "the example does not follow the object"
echo "ok: both builds track the clip alike"

# Each package's licence file (the Python module's when it was built).
packages=(objtrack libobjtrack1 libobjtrack-dev)
[ -z "$(find "$prefix" -name 'objtrack.cpython-*.so')" ] || packages+=(python3-objtrack)
for package in "${packages[@]}"; do
  cmp -s "$prefix/share/doc/$package/copyright" "$here/../../cmake/copyright" ||
    fail "the install left no share/doc/$package/copyright"
done
module="$(find "$prefix" -name 'objtrack.cpython-*.so' -print -quit)"
if [ -n "$module" ]; then
  PYTHONPATH="$(dirname "$module")" LD_LIBRARY_PATH="$libDir" /usr/bin/python3 -c \
    'import objtrack; objtrack.Tracker()' || fail "the installed Python module does not import"
  echo "ok: the installed Python module imports"
fi
