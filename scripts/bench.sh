#!/usr/bin/env bash
# Runs every benchmark by hand (never part of the tests): each times our code and its
# reference in turns over many rounds and prints min and median ratios. Builds them in
# the test build first ($VESK_BUILD, default build/test; scripts/test.sh configures it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD:-$root/build/test}"
[ -f "$root/dist/VeskInstaller.exe" ] || bash "$root/scripts/build.sh" >/dev/null
benches=(tests/common/toolkit_guard_bench tests/rollback_photo/rollback_photo_bench tests/rollback_match/rollback_online_bench
  tests/installer/installer_bench tests/installer_engine/installer_engine_bench)
cmake --build "$build" --target $(for b in "${benches[@]}"; do basename "$b"; done)
export VESK_WINEPREFIX="${VESK_WINEPREFIX:-$build/wineprefix}"
run() { bash "$root/scripts/with-wine.sh" /usr/lib/wine/wine64 "$@"; }
for bench in "${benches[@]}"; do
  echo "== $(basename "$bench")"
  case "$bench" in
    */installer_bench) run "$build/$bench.exe" "Z:$root" ;;
    *) run "$build/$bench.exe" ;;
  esac
done
