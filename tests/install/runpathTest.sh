#!/usr/bin/env bash
# The loader's search path of what the build makes and what it installs:
#   runpathTest.sh build BUILD_DIR
#     objtrack, its modules, the drivers and the Python module of the build
#     tree name only absolute folders: no empty or relative RUNPATH element,
#     which the loader would read from the current folder;
#   runpathTest.sh install BUILD_DIR MAKECLIP
#     the build installed into a temporary prefix runs from there without
#     ldconfig and with no variable but PYTHONPATH: objtrack --version, a
#     headless run of a video, and import objtrack.
set -euo pipefail
mode="$1"
build="$2"
fail() {
  echo "runpathTest: FAILED: $*" >&2
  exit 1
}

# The RUNPATH (or RPATH) of an ELF file, elements separated by ':'; empty when it has none.
runpathOf() {
  readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p'
}

# checkElements FILE PATTERN WHAT: every element of FILE's RUNPATH matches PATTERN.
checkElements() {
  local file="$1" pattern="$2" what="$3" path element
  path="$(runpathOf "$file")"
  [ -n "$path" ] || fail "$file has no RUNPATH"
  # A trailing ':' is an empty last element, which read -a would drop.
  [[ "$path" != *: ]] || fail "$file: RUNPATH '$path' ends in an empty element"
  IFS=: read -r -a elements <<<"$path"
  for element in "${elements[@]}"; do
    [[ "$element" =~ $pattern ]] || fail "$file: RUNPATH '$path' has the element '$element', not $what"
  done
  echo "ok: $file: RUNPATH $path"
}

built=("$build/objtrack" "$build/objtrack-lbp" "$build/objtrack-bits" "$build/objtrack-capture.so"
  "$build/objtrack-ffmpeg.so")
module="$(find "$build/python/objtrack" -maxdepth 1 -name '_objtrack.cpython-*.so' -print -quit 2>/dev/null || true)"
[ -z "$module" ] || built+=("$module")

if [ "$mode" = build ]; then
  for file in "${built[@]}"; do
    checkElements "$file" '^/' "an absolute folder"
  done
  exit 0
fi
[ "$mode" = install ] || fail "mode '$mode' is neither build nor install"
makeClip="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

installed=("$prefix/bin/objtrack" "$prefix/bin/objtrack-lbp" "$prefix/bin/objtrack-bits")
installed+=($(find "$prefix" -name 'objtrack-*.so' -o -name '_objtrack.cpython-*.so'))
[ ${#installed[@]} -eq $((${#built[@]})) ] ||
  fail "installed ${installed[*]}, not one for each of ${built[*]}"
for file in "${installed[@]}"; do
  checkElements "$file" '^\$ORIGIN(/|$)' "relative to \$ORIGIN"
done

# Nothing from this environment: no LD_LIBRARY_PATH, no ldconfig, a folder of its own.
run() { (cd "$work" && env -i "$@"); }
version="$(run "$prefix/bin/objtrack" --version)" || fail "the installed objtrack --version: status $?"
[ "$version" = "$("$build/objtrack" --version)" ] || fail "the installed objtrack prints '$version'"
echo "ok: $version"

box="$("$makeClip" "$work/clip.avi" 20 5)"
status=0
run "$prefix/bin/objtrack" --video "$work/clip.avi" --select "$box" --headless \
  --output "$work/out" >"$work/run.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the installed objtrack on a video ended with $status: $(cat "$work/run.txt")"
steps=$(($(wc -l <"$work/out/track.csv") - 1))
[ "$steps" -eq 10 ] || fail "the installed objtrack tracked $steps steps of 20 frames, not 10"
echo "ok: the installed objtrack tracked a video headless ($steps steps)"

# The package objtrack/, its compiled part _objtrack beside __init__.py.
installedModule="$(find "$prefix" -name '_objtrack.cpython-*.so' -print -quit)"
if [ -n "$installedModule" ]; then
  package="$(dirname "$installedModule")"
  where="$(run PYTHONPATH="$(dirname "$package")" /usr/bin/python3 -c \
    'import objtrack; print(objtrack.__file__)')" || fail "import objtrack from the prefix: status $?"
  [ "$where" = "$package/__init__.py" ] || fail "import objtrack found $where, not $package"
  echo "ok: python3 imports objtrack from $where"
fi
