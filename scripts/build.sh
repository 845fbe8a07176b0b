#!/usr/bin/env bash
# Builds the deliverables into dist/: the plug-ins for 32-bit x86, the installer for x86_64.
# The i686 build also makes vesk_emu.dll, the routines the emulator tests run (not shipped).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
cmake -S "$root" -B "$root/build/i686" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DVESK_INSTALLER=OFF -DVESK_EMU_LIBRARY=ON >/dev/null
cmake --build "$root/build/i686" -j "$jobs"
cmake -S "$root" -B "$root/build/x86_64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DVESK_PLUGINS=OFF >/dev/null
cmake --build "$root/build/x86_64" -j "$jobs"
rm -rf "$root/dist"
mkdir -p "$root/dist"
find "$root/build/i686" -name '*.asi' -exec cp {} "$root/dist/" \;
find "$root/build/x86_64" -name 'VeskInstaller.exe' -exec cp {} "$root/dist/" \;
ls -l "$root/dist"
