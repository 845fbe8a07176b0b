#!/usr/bin/env bash
# Runs one Windows test program under wine64 on a display and wine server of its own.
# For tests that need the game window to stay in front: on the shared display any other
# test's new window takes the front, and a hot key pressed at that moment is rightly
# ignored by the plug-in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export VESK_WINEPREFIX="${VESK_WINEPREFIX:-$root/build/wineprefix}-private"
exec bash "$root/scripts/with-wine.sh" bash "$root/scripts/wine-run.sh" "$@"
