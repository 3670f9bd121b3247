#!/usr/bin/env bash
# Installs the Debian packages objtrack needs to build, test and run; only
# what is missing, through sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libopencv-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-tidy clang-format cppcheck
  xvfb xdotool x11-utils x11-apps netpbm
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
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
