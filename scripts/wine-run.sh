#!/bin/sh
# Runs one Windows test program under wine64 in the project's own prefix.
# /usr/bin/wine would pick the 32-bit loader when wine32 is present, which cannot run here.
export WINEPREFIX="${VESK_WINEPREFIX:-$HOME/.vesk-wine}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec /usr/lib/wine/wine64 "$@"
