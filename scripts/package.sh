#!/usr/bin/env bash
# Builds the Debian packages (objtrack, libobjtrack1, libobjtrack-dev,
# python3-objtrack, objtrack-batch) into BUILD_DIR (build-package/*.deb) and
# proves them on a clean machine: a fresh minimal Debian 12 root, the five
# installed there with apt from the archive this machine's apt is
# configured with, the programs run, the man page looked up, the library's
# example built against the installed packages with CMake and with pkg-config
# and run, the Python module imported and tracking, and objtrack-batch run on
# two sequences. Needs root
# (debootstrap, chroot). The pristine root is kept as a tarball under
# ${XDG_CACHE_HOME:-$HOME/.cache}/objtrack, with the .debs apt fetched into it;
# every check unpacks a new copy of the root. BUILD_DIR picks the build folder
# (default: build-package).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

say() { echo "package.sh: $*"; }
fail() {
  echo "package.sh: FAILED: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: debootstrap and chroot need it"

scripts/install-deps.sh

# The Debian sources apt is configured with here ("URI SUITE COMPONENT..." a
# line), from /etc/apt/sources.list and sources.list.d: one-line .list files and
# deb822 .sources files. The check uses the same archive as the machine.
aptSources() {
  local files=()
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && files+=("$file")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && enabled != "no")
        for (u = 1; u <= split(uris, uriList, " "); u++)
          for (s = 1; s <= split(suites, suiteList, " "); s++)
            print uriList[u], suiteList[s], components
      types = uris = suites = components = ""
      enabled = "yes"
    }
    FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
    /^[ \t]*#/ { next }
    !deb822 && $1 == "deb" {
      line = $0
      sub(/^[ \t]*deb[ \t]+(\[[^]]*\][ \t]+)?/, "", line)
      print line
      next
    }
    deb822 && /^[ \t]*$/ { flush(); next }
    deb822 && /^[A-Za-z-]+:/ {
      field = tolower($1)
      value = $0
      sub(/^[^:]*:[ \t]*/, "", value)
      if (field == "types:") types = value
      else if (field == "uris:") uris = value
      else if (field == "suites:") suites = value
      else if (field == "components:") components = value
      else if (field == "enabled:") enabled = tolower(value)
    }
    END { flush() }
  ' "${files[@]}"
}
# Debian 12's own suites among them: the release, its updates and its security fixes.
debianSources="$(aptSources | awk '$2 ~ /^bookworm(-updates|-security)?$/')"
mirror="$(awk '$2 == "bookworm" { print $1; exit }' <<<"$debianSources")"
[ -n "$mirror" ] || fail "apt here has no source for bookworm (/etc/apt/sources.list, sources.list.d)"
say "archive from this machine's apt sources: $mirror"

# The installed programs, the library, the module and the man page, and the
# clip tool and example for the check: cpack need not build the tests.
build="${BUILD_DIR:-build-package}"
cmake --preset package -B "$build" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target objtrack objtrack-capture objtrack-ffmpeg objtrack-lbp objtrack-bits \
  objtrack-manpage objtrack-batch-manpage objtrack_library objtrack_python objtrack-makeclip \
  objtrack-example
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack -G DEB in $build"

debs=()
for package in objtrack libobjtrack1 libobjtrack-dev python3-objtrack objtrack-batch; do
  matches=("$build/${package}"_*.deb)
  [ ${#matches[@]} -eq 1 ] && [ -f "${matches[0]}" ] || fail "cpack made no single ${package}_*.deb"
  deb="${matches[0]}"
  version="$(dpkg-deb -f "$deb" Version)"
  architecture="$(dpkg-deb -f "$deb" Architecture)"
  [ "$(basename "$deb")" = "${package}_${version}_${architecture}.deb" ] ||
    fail "$(basename "$deb") is not named ${package}_${version}_${architecture}.deb"
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb is not the package $package"
  say "built $deb, Depends: $(dpkg-deb -f "$deb" Depends)"
  debs+=("$deb")
done
version="$(dpkg-deb -f "${debs[0]}" Version)"

# dependsOn DEB PATTERN WHAT: the package's Depends name what the pattern matches.
dependsOn() {
  grep -qE "(^|, )($2)( |,|$)" <<<"$(dpkg-deb -f "$1" Depends)" ||
    fail "$(basename "$1") does not depend on $3: $(dpkg-deb -f "$1" Depends)"
}
exact="libobjtrack1 \(= $version\)"
# The program carries the core itself and loads no libobjtrack.
if grep -q 'libobjtrack' <<<"$(dpkg-deb -f "${debs[0]}" Depends)"; then
  fail "objtrack depends on the library it does not load: $(dpkg-deb -f "${debs[0]}" Depends)"
fi
dependsOn "${debs[0]}" 'libopencv-highgui[0-9]+' "OpenCV's HighGUI"
dependsOn "${debs[0]}" 'libopencv-videoio[0-9]+' "OpenCV's video I/O (its capture module)"
dependsOn "${debs[0]}" 'libavcodec[0-9]+' "FFmpeg's codecs (its FFmpeg module)"
dependsOn "${debs[1]}" 'libopencv-core[0-9]+' "OpenCV's core"
dependsOn "${debs[2]}" "$exact" "libobjtrack1 of its version"
dependsOn "${debs[2]}" 'libopencv-dev' "libopencv-dev"
for wanted in "$exact" 'python3' 'python3-numpy' 'python3-opencv'; do
  dependsOn "${debs[3]}" "$wanted" "$wanted"
done
dependsOn "${debs[4]}" "python3-objtrack \(= $version\)" "python3-objtrack of its version"
dependsOn "${debs[4]}" 'python3-distributed' "Dask distributed"
if grep -q 'distributed\|dask' <<<"$(dpkg-deb -f "${debs[3]}" Depends)"; then
  fail "python3-objtrack depends on Dask: $(dpkg-deb -f "${debs[3]}" Depends)"
fi
if grep -q 'highgui\|videoio\|imgcodecs' <<<"$(dpkg-deb -f "${debs[1]}" Depends)"; then
  fail "libobjtrack1 depends on OpenCV's windows or files: $(dpkg-deb -f "${debs[1]}" Depends)"
fi
say "ok: the Depends name libobjtrack1 where it is loaded, OpenCV, libopencv-dev, Python's packages and Dask as they should"

# holds DEB FILE...: the package holds exactly these files.
holds() {
  local deb="$1" expected contents
  shift
  expected="$(printf '%s\n' "$@" | sort)"
  contents="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
  [ "$contents" = "$expected" ] ||
    fail "$(basename "$deb") holds"$'\n'"$contents"$'\n'"instead of"$'\n'"$expected"
}
libDir=./usr/lib/x86_64-linux-gnu
copyright() { echo "./usr/share/doc/$1/copyright"; }
holds "${debs[0]}" ./usr/bin/objtrack \
  "$libDir/objtrack/objtrack-capture.so" "$libDir/objtrack/objtrack-ffmpeg.so" \
  ./usr/share/man/man1/objtrack.1.gz "$(copyright objtrack)"
holds "${debs[1]}" "$libDir/libobjtrack.so.1" "$libDir/libobjtrack.so.1.0.0" \
  "$(copyright libobjtrack1)"
holds "${debs[2]}" ./usr/include/objtrack/tracker.h "$libDir/libobjtrack.so" \
  ./usr/bin/objtrack-bits ./usr/bin/objtrack-lbp "$(copyright libobjtrack-dev)" \
  "$libDir/pkgconfig/objtrack.pc" "$libDir/cmake/objtrack/objtrackConfig.cmake" \
  "$libDir/cmake/objtrack/objtrackConfigVersion.cmake" \
  "$libDir/cmake/objtrack/objtrackTargets.cmake" \
  "$libDir/cmake/objtrack/objtrackTargets-release.cmake"
pythonDir=./usr/lib/python3/dist-packages/objtrack
holds "${debs[3]}" "$(copyright python3-objtrack)" "$pythonDir/__init__.py" \
  "$pythonDir/_objtrack.$(/usr/bin/python3 -c \
    'import sysconfig; print(sysconfig.get_config_var("SOABI"))').so"
batchSources=()
for source in sources/python/objtrack/batch/*.py; do
  batchSources+=("$pythonDir/batch/$(basename "$source")")
done
holds "${debs[4]}" "$(copyright objtrack-batch)" ./usr/bin/objtrack-batch \
  ./usr/share/man/man1/objtrack-batch.1.gz "${batchSources[@]}"
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "$(copyright "$(dpkg-deb -f "$deb" Package)")" |
    cmp -s - cmake/copyright || fail "$(basename "$deb")'s copyright file is not cmake/copyright"
  # No RUNPATH under /usr: the loader's own folders hold libobjtrack.
  unpacked="$(mktemp -d)"
  dpkg-deb -x "$deb" "$unpacked"
  while IFS= read -r -d '' file; do
    if readelf -d "$file" 2>/dev/null | grep -qE '\((RUNPATH|RPATH)\)'; then
      rm -rf "$unpacked"
      fail "$(basename "$deb"): ${file#"$unpacked"} has a RUNPATH"
    fi
  done < <(find "$unpacked" -type f -print0)
  rm -rf "$unpacked"
done
say "ok: each package holds its own files and nothing else, its copyright file, no RUNPATH"

mounted=()
made=()
cleanUp() {
  local i dir
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}" || true
  done
  for dir in "${made[@]}"; do
    # Never delete through a mount that is still there (it could be the host's /dev).
    if grep -q "^$dir/" <<<"$(findmnt -rno TARGET)"; then
      echo "package.sh: left $dir in place: something is still mounted under it" >&2
    else
      rm -rf --one-file-system "$dir"
    fi
  done
}
trap cleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mountInRoot() { # mount ARGUMENTS... TARGET-IN-ROOT
  local target="$root${*: -1}"
  mount "${@:1:$#-1}" "$target"
  mounted+=("$target")
}

cache="${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/objtrack"
base="$cache/bookworm-minbase.tar.gz"
if [ ! -f "$base" ]; then
  say "making a minimal Debian 12 root with debootstrap (cached as $base)"
  mkdir -p "$cache"
  fresh="$(mktemp -d "$cache/debootstrap.XXXXXX")"
  made+=("$fresh")
  debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    fail "debootstrap failed, see $cache/debootstrap.log"
  tar -C "$fresh" --numeric-owner -czf "$base.partial" .
  mv "$base.partial" "$base"
fi

root="$(mktemp -d /tmp/objtrack-package-root.XXXXXX)"
made+=("$root")
tar -C "$root" --numeric-owner -xzpf "$base"
say "unpacked a pristine minimal Debian 12 root into $root"
sed 's/^/deb /' <<<"$debianSources" >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A root that is thrown away needs no fsync after every file dpkg unpacks.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/objtrack-check-unsafe-io"
# Packages do not start services inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
mountInRoot -t proc proc /proc
mountInRoot -t sysfs sysfs /sys
mountInRoot --bind /dev /dev
mountInRoot --bind /dev/pts /dev/pts
# What apt fetches stays for the next check (OpenCV's development files are large).
mkdir -p "$cache/archives/partial"
mountInRoot --bind "$cache/archives" /var/cache/apt/archives
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"

inRoot() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
log="$(mktemp /tmp/objtrack-package-apt.XXXXXX)"
made+=("$log")
inRoot apt-get update >"$log" 2>&1 || fail "apt-get update in the clean root: $(cat "$log")"
installStarted=$SECONDS
inRoot sh -c 'cd /tmp/debs && apt-get install -y --no-install-recommends ./*.deb' >"$log" 2>&1 ||
  fail "apt-get install of the packages in the clean root:"$'\n'"$(tail -30 "$log")"
say "ok: apt-get install -y ./*.deb (the five packages) in the clean root ($(grep -c '^Setting up' "$log") packages set up in $((SECONDS - installStarted)) s)"

help="$(inRoot objtrack --help)" || fail "objtrack --help ended with status $?"
grep -q '^usage: objtrack' <<<"$help" || fail "objtrack --help printed no usage: $help"
say "ok: objtrack --help prints the usage"

status=0
inRoot objtrack --demo --headless --max-frames 20 --output /tmp/out >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] ||
  fail "objtrack --demo --headless --max-frames 20 --output /tmp/out ended with status $status"
csv="$root/tmp/out/track.csv"
[ -f "$csv" ] || fail "the demo run left no /tmp/out/track.csv"
head -1 "$csv" | grep -q '^frame,' || fail "track.csv has no header: $(head -1 "$csv")"
rows=$(($(wc -l <"$csv") - 1))
[ "$rows" -gt 0 ] || fail "track.csv has no tracking step"
say "ok: objtrack --demo --headless --max-frames 20 --output /tmp/out: status 0, track.csv with $rows steps"

inRoot objtrack-bits >/dev/null || fail "objtrack-bits ended with status $?"
say "ok: objtrack-bits runs"

inRoot apt-get install -y --no-install-recommends man-db build-essential cmake pkg-config \
  >"$log" 2>&1 || fail "apt-get install man-db build-essential cmake pkg-config:"$'\n'"$(tail -30 "$log")"
manPage=/usr/share/man/man1/objtrack.1.gz
[ -f "$root$manPage" ] || fail "no $manPage in the clean root"
found="$(inRoot man -w objtrack)" || fail "man -w objtrack finds nothing"
[ "$found" = "$manPage" ] || fail "man -w objtrack finds '$found', not $manPage"
shown="$(inRoot man -P cat objtrack 2>/dev/null)" || fail "man objtrack ended with status $?"
grep -q 'follow one coloured object' <<<"$shown" || fail "man objtrack does not show the page"
say "ok: man finds and shows $manPage"

# The library's example (docs/library.md, tests/consumer) on a clip of the
# built-in scene; what it prints here is what the build's own example prints.
frames=30
box="$("$build/objtrack-makeclip" "$root/tmp/clip.avi" "$frames" 5)"
read -r x y width height <<<"${box//,/ }"
expected="$("$build/objtrack-example" "$root/tmp/clip.avi" "$x" "$y" "$width" "$height")"
[ "$(grep -c ' found ' <<<"$expected")" -eq $((frames - 1)) ] ||
  fail "the build's example loses the object:"$'\n'"$expected"
mkdir -p "$root/tmp/example"
cp tests/consumer/example.cpp tests/consumer/CMakeLists.txt tests/consumer/Makefile \
  "$root/tmp/example/"
inRoot sh -c 'cmake -S /tmp/example -B /tmp/example/cmake-build && cmake --build /tmp/example/cmake-build' \
  >"$log" 2>&1 || fail "building the example with find_package(objtrack):"$'\n'"$(tail -30 "$log")"
inRoot sh -c 'mkdir -p /tmp/example/pc-build && make -C /tmp/example OUT=/tmp/example/pc-build' \
  >"$log" 2>&1 || fail "building the example with pkg-config:"$'\n'"$(tail -30 "$log")"
for example in cmake-build pc-build; do
  printed="$(inRoot "/tmp/example/$example/example" /tmp/clip.avi "$x" "$y" "$width" "$height")" ||
    fail "the example built in $example ended with status $?"
  [ "$printed" = "$expected" ] || fail "the example built in $example prints"$'\n'"$printed"
done
say "ok: the example builds with find_package(objtrack) and with pkg-config and follows the clip"

# A video file goes through FFmpeg's libraries, an image sequence through the
# capture module; both follow the clip.
inRoot python3 -c '
import os
import cv2
video = cv2.VideoCapture("/tmp/clip.avi")
os.makedirs("/tmp/frames", exist_ok=True)
index = 0
while True:
    ok, frame = video.read()
    if not ok:
        break
    cv2.imwrite("/tmp/frames/%04d.png" % index, frame)
    index += 1
' || fail "python3 could not write the clip as pictures"
for source in /tmp/clip.avi /tmp/frames/%04d.png; do
  out=/tmp/out-read
  rm -rf "${root:?}$out"
  inRoot objtrack --video "$source" --select "$x,$y,$width,$height" --headless --output "$out" \
    >/dev/null 2>&1 || fail "objtrack --video $source ended with status $?"
  steps=$(($(wc -l <"$root$out/track.csv") - 1))
  [ "$steps" -eq $((frames / 2)) ] || fail "objtrack --video $source tracked $steps steps, not $((frames / 2))"
done
say "ok: objtrack reads the clip as a video file and as an image sequence"

tracked="$(inRoot python3 -c '
import sys
import cv2
import objtrack

video = cv2.VideoCapture("/tmp/clip.avi")
ok, frame = video.read()
tracker = objtrack.Tracker()
tracker.init(frame, tuple(int(v) for v in sys.argv[1:]))
for index in range(1, 11):
    ok, frame = video.read()
    found, box = tracker.update(frame)
    print(index, "found" if found else "lost", *box)
' "$x" "$y" "$width" "$height")" || fail "python3 with objtrack ended with status $?"
[ "$tracked" = "$(head -10 <<<"$expected")" ] || fail "the Python module tracks"$'\n'"$tracked"
say "ok: python3 imports objtrack and tracks 10 frames as the C++ example does"

# objtrack-batch on two sequences laid out as the benchmarks lay them out (the
# clip's pictures and its truth a box a line), on a local cluster of two workers.
truth="$(mktemp /tmp/objtrack-package-truth.XXXXXX)"
made+=("$truth")
"$build/objtrack-makeclip" "$truth.avi" "$frames" 5 "$truth" >/dev/null
rm -f "$truth.avi"
for sequence in one two; do
  mkdir -p "$root/tmp/sequences/$sequence/img"
  cp "$root"/tmp/frames/*.png "$root/tmp/sequences/$sequence/img/"
  awk -F , 'NR > 1 { print $2 "," $3 "," $4 "," $5 }' "$truth" \
    >"$root/tmp/sequences/$sequence/groundtruth_rect.txt"
done
inRoot objtrack-batch --help | grep -q '^usage: objtrack-batch' ||
  fail "objtrack-batch --help printed no usage"
status=0
inRoot objtrack-batch --sequences /tmp/sequences --output /tmp/batch --workers 2 \
  >"$log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "objtrack-batch --sequences ended with status $status:"$'\n'"$(tail -20 "$log")"
results="$root/tmp/batch/results.csv"
[ "$(cut -d , -f 1,13 "$results" | tail -n +2 | tr '\n' ' ')" = "one,ok two,ok " ] ||
  fail "objtrack-batch's results.csv:"$'\n'"$(cat "$results")"
for sequence in one two; do
  steps=$(($(wc -l <"$root/tmp/batch/$sequence/track.csv") - 1))
  [ "$steps" -eq $((frames - 1)) ] || fail "objtrack-batch tracked $steps steps of $sequence, not $((frames - 1))"
done
found="$(inRoot man -w objtrack-batch)" || fail "man -w objtrack-batch finds nothing"
[ "$found" = /usr/share/man/man1/objtrack-batch.1.gz ] || fail "man -w objtrack-batch finds '$found'"
say "ok: objtrack-batch tracks two sequences on a local cluster, and man finds its page"

say "all checks passed in $((SECONDS - started)) s"
