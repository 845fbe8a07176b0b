#!/usr/bin/env bash
# Builds the deliverables and the test build, then runs every test under wine64 inside one Xvfb display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/build.sh"
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DVESK_TESTS=ON >/dev/null
cmake --build "$root/build/test" -j "$jobs"

export VESK_WINEPREFIX="$root/build/wineprefix"
export WINEPREFIX="$VESK_WINEPREFIX" WINEARCH=win64 WINEDEBUG=-all
display=""
for n in $(seq 91 160); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
wineserver -p
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
ctest --test-dir "$root/build/test" --output-on-failure -j "$jobs" "$@"
