#!/usr/bin/env bash
# Builds the Debian package and proves it on a clean machine: a fresh minimal
# Debian 12 root, the package installed there with apt from the archive, the
# program run and its man page looked up. Needs root (debootstrap, chroot).
# The pristine root is kept as a tarball under ${XDG_CACHE_HOME:-$HOME/.cache}/objtrack;
# every check unpacks a new copy of it. BUILD_DIR picks the build folder
# (default: build-package).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
mirror=http://deb.debian.org/debian

say() { echo "package.sh: $*"; }
fail() {
  echo "package.sh: FAILED: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: debootstrap and chroot need it"

scripts/install-deps.sh

# Only the installed programs and the man page: cpack need not build the tests.
build="${BUILD_DIR:-build-package}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOBJTRACK_BENCH=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
  --target objtrack objtrack-lbp objtrack-bits objtrack-manpage
rm -f "$build"/objtrack_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

debs=("$build"/objtrack_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single objtrack_*.deb in $build"
fi
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"
architecture="$(dpkg-deb -f "$deb" Architecture)"
[ "$(basename "$deb")" = "objtrack_${version}_${architecture}.deb" ] ||
  fail "$(basename "$deb") is not named objtrack_${version}_${architecture}.deb"
depends="$(dpkg-deb -f "$deb" Depends)"
grep -q 'libopencv-core' <<<"$depends" || fail "Depends names no OpenCV library: '$depends'"
say "built $deb"
say "Depends: $depends"

expected="./usr/bin/objtrack
./usr/bin/objtrack-bits
./usr/bin/objtrack-lbp
./usr/share/man/man1/objtrack.1.gz"
contents="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
[ "$contents" = "$expected" ] || fail "the package holds"$'\n'"$contents"$'\n'"instead of"$'\n'"$expected"
say "ok: the package holds the three programs and the gzipped man page, nothing else"

mounted=()
made=()
cleanUp() {
  local i dir
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}" || true
  done
  for dir in "${made[@]}"; do
    # Never delete through a mount that is still there (it could be the host's /dev).
    if findmnt -rno TARGET | grep -q "^$dir/"; then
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
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror}-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages do not start services inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
mountInRoot -t proc proc /proc
mountInRoot -t sysfs sysfs /sys
mountInRoot --bind /dev /dev
mountInRoot --bind /dev/pts /dev/pts
cp "$deb" "$root/tmp/"

inRoot() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
log="$(mktemp /tmp/objtrack-package-apt.XXXXXX)"
made+=("$log")
inRoot apt-get update >"$log" 2>&1 || fail "apt-get update in the clean root: $(cat "$log")"
inRoot sh -c 'cd /tmp && apt-get install -y ./objtrack_*.deb' >"$log" 2>&1 ||
  fail "apt-get install of the package in the clean root:"$'\n'"$(tail -30 "$log")"
say "ok: apt-get install -y ./$(basename "$deb") in the clean root ($(grep -c '^Setting up' "$log") packages set up)"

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

manPage=/usr/share/man/man1/objtrack.1.gz
[ -f "$root$manPage" ] || fail "no $manPage in the clean root"
inRoot apt-get install -y man-db >/dev/null 2>&1 || fail "apt-get install man-db in the clean root"
found="$(inRoot man -w objtrack)" || fail "man -w objtrack finds nothing"
[ "$found" = "$manPage" ] || fail "man -w objtrack finds '$found', not $manPage"
shown="$(inRoot man -P cat objtrack 2>/dev/null)" || fail "man objtrack ended with status $?"
grep -q 'follow one coloured object' <<<"$shown" || fail "man objtrack does not show the page"
say "ok: man finds and shows $manPage"

say "all checks passed in $((SECONDS - started)) s"
