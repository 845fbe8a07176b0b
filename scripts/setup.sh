#!/usr/bin/env bash
# Installs every Debian package the product build and the tests need. Safe to run again.
set -euo pipefail
packages=(
  cmake make ninja-build python3 zip unzip file binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  googletest libz-mingw-w64-dev zlib1g-dev libssl-dev gcovr
  wine64 xvfb xauth x11-apps imagemagick clang libclang-rt-14-dev libunicorn-dev pkg-config
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
