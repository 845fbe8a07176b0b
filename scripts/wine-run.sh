#!/bin/sh
# Runs one Windows test program under wine64 in the project's own prefix.
# /usr/bin/wine would pick the 32-bit loader when wine32 is present, which cannot run here.
export WINEPREFIX="${VESK_WINEPREFIX:-$HOME/.vesk-wine}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A test that ends as the game ends writes its status here just before its exit. Once the
# last thread of a process has ended, the wine server gives its exit a second and then
# kills it (SIGKILL, status 137), which a loaded machine can reach: the process had ended
# by then, and its own status is the test's result.
status_file=$(mktemp)
# The program writes to a file that this script follows until the program ends: a wine
# helper process that the program starts (the desktop, a device service) inherits its
# output and outlives it, and on ctest's pipe it would hold the test open after it passed.
output=$(mktemp)
trap 'rm -f "$status_file" "$output"' EXIT
export VESK_EXIT_STATUS_FILE="Z:$status_file"
status=0
/usr/lib/wine/wine64 "$@" >"$output" 2>&1 </dev/null &
program=$!
tail -n +1 -s 0.1 -f --pid="$program" "$output"
wait "$program" || status=$?
killed_by_server=137
if [ "$status" -eq "$killed_by_server" ] && [ -s "$status_file" ]; then
  ended=$(cat "$status_file")
  echo "wine-run: the wine server killed the process after it had ended with status $ended" >&2
  exit "$ended"
fi
exit "$status"
