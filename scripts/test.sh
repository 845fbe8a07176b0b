#!/usr/bin/env bash
# Builds the deliverables and the test build, then runs every test under wine64 inside one Xvfb display,
# and ends with the line coverage of the product code per folder (scripts/coverage.sh prints it per file).
# Extra arguments go to ctest (for example -R NAME).
# VESK_SKIP_PRODUCT=1 leaves the release build as it is; VESK_SKIP_BUILD=1 builds nothing
# (the runs of scripts/stress.sh); VESK_SKIP_COVERAGE=1 leaves out the coverage table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD:-$root/build/test}"
jobs=$(nproc)
native="$build-native"
emu="$build-emu"
# Two runs on one build would rebuild a test program while the other runs it, and the
# first to end would stop the other's wine server: the second waits for the first. The
# lock is held by flock itself, so that no process left running keeps it.
lock="$build.lock"
if [ "${VESK_TEST_LOCK:-}" != "$lock" ]; then
  mkdir -p "$(dirname "$build")"
  flock -n -o "$lock" true || echo "waiting for another run on $build"
  VESK_TEST_LOCK="$lock" exec flock -o "$lock" bash "$0" "$@"
fi
if [ -z "${VESK_SKIP_BUILD:-}" ]; then
  [ -n "${VESK_SKIP_PRODUCT:-}" ] || bash "$root/scripts/build.sh"
  # Optimised (the tests' own code less, cmake/vesk.cmake), without debug information: it
  # would double what the compiler writes and the linker reads for every test executable.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DVESK_TESTS=ON -DVESK_EMU_LIBRARY=ON >/dev/null
  cmake --build "$build" -j "$jobs"
  # Parsers of outside input also build natively, with their fuzz targets.
  CC=clang CXX=clang++ cmake -S "$root/tests/native" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESK_FUZZ_CORES="$jobs" >/dev/null
  cmake --build "$native" -j "$jobs"
  # The 32-bit code runs in a CPU emulator: the i686 vesk_emu.dll of the product build,
  # checked against the x86_64 one of the test build.
  # Without debug information: it is a quarter of the compiler's work for these tests.
  CC=clang CXX=clang++ cmake -S "$root/tests/emu" -B "$emu" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DVESK_EMU_I686="$root/build/i686/tests/emu/library/vesk_emu.dll" \
    -DVESK_EMU_X86_64="$build/tests/emu/library/vesk_emu.dll" >/dev/null
  cmake --build "$emu" -j "$jobs"
fi
export VESK_WINEPREFIX="$build/wineprefix"
# Each process adds its line counts to the files beside the objects, through the drive
# that maps /; counts of an earlier run go first.
find "$build" -name '*.gcda' -delete
export GCOV_PREFIX=Z: GCOV_PREFIX_STRIP=0
status=0
bash "$root/scripts/with-wine.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || status=$?
for tests in "$native" "$emu"; do
  # Only a run that builds nothing can meet a build that was never made.
  [ -e "$tests/CTestTestfile.cmake" ] || { echo "no tests built in $tests"; continue; }
  ctest --test-dir "$tests" --output-on-failure -j "$jobs" "$@" || status=$?
done
[ -n "${VESK_SKIP_COVERAGE:-}" ] || VESK_BUILD="$build" bash "$root/scripts/coverage.sh" --folders || echo "coverage: no report"
exit $status
