#!/usr/bin/env bash
# Installs the Debian packages objtrack needs to build, test, package and run; only
# what is missing, through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libopencv-dev libopencv-contrib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libjpeg-dev zlib1g-dev
  pybind11-dev python3-pybind11 python3-dev python3-opencv python3-numpy
  python3-distributed python3-tqdm
  libcli11-dev nlohmann-json3-dev
  clang libclang-rt-14-dev clang-tidy clang-format cppcheck
  xvfb xdotool x11-utils x11-apps netpbm
  debootstrap dpkg-dev file groff-base man-db
)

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
