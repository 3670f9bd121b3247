#!/usr/bin/env bash
# Installs the Debian packages objtrack needs; only what is missing, through
# sudo when not root.
#   install-deps.sh            all of them: building, running, the tests, the
#                              Python module, fuzzing, the linters, packaging
#   install-deps.sh build      only what building and running objtrack need
#                              (scripts/demo.sh)
#   install-deps.sh --list SET prints the packages of SET (build or all)
set -euo pipefail

build=(
  build-essential cmake ninja-build pkg-config
  libopencv-dev libopencv-contrib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libjpeg-dev zlib1g-dev
  libcli11-dev nlohmann-json3-dev
)
# The tests and the Python module, the fuzzers and linters, the package check.
rest=(
  pybind11-dev python3-pybind11 python3-dev python3-opencv python3-numpy
  python3-distributed python3-tqdm
  clang libclang-rt-14-dev clang-tidy clang-format cppcheck
  xvfb xdotool x11-utils x11-apps netpbm
  debootstrap dpkg-dev file groff-base man-db
)

list=no
if [ "${1:-}" = --list ]; then
  list=yes
  shift
fi
case "${1:-all}" in
build) packages=("${build[@]}") ;;
all) packages=("${build[@]}" "${rest[@]}") ;;
*)
  echo "install-deps.sh: the set is build or all, not '$1'" >&2
  exit 2
  ;;
esac
if [ "$list" = yes ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  "${missing[@]}" >/dev/null
