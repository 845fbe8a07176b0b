#!/usr/bin/env bash
# Runs a command with a private Xvfb display and a running wineserver, both ended afterwards.
# The wine prefix lives in $VESK_WINEPREFIX (default: build/wineprefix).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Debian's wine64 comes without the preloader that holds Windows' fixed areas before the
# Linux loader places anything. With address randomisation, the loader's heap now and then
# lands on the shared user data page (0x7ffe0000), and the new wine process ends in its own
# start-up ("failed to map the shared user data"), before the program's first line: rare
# for one start, but a test run starts several hundred, and a test or its child is lost.
# Every process of the command runs without randomisation, which keeps that page free.
no_randomisation=(setarch "$(uname -m)" --addr-no-randomize)
if [ -z "${VESK_NO_RANDOMISATION:-}" ]; then
  if "${no_randomisation[@]}" true 2>/dev/null; then
    VESK_NO_RANDOMISATION=1 exec "${no_randomisation[@]}" bash "$0" "$@"
  fi
  echo "with-wine: address randomisation stays on (setarch refused it): a wine process may now and then end in its start-up" >&2
fi
export VESK_WINEPREFIX="${VESK_WINEPREFIX:-$root/build/wineprefix}"
export WINEPREFIX="$VESK_WINEPREFIX" WINEARCH=win64 WINEDEBUG=-all
# The build machines have no sound card: a silent default device lets XAudio2 start.
export ALSA_CONFIG_PATH="$root/testsupport/null_audio.conf"
mkdir -p "$(dirname "$VESK_WINEPREFIX")"
# Two runs on one prefix: the first to end would stop the other's wine server under its
# tests. The second waits; the lock is held by flock itself, not by what the run starts.
lock="$VESK_WINEPREFIX.lock"
if [ "${VESK_WINE_LOCK:-}" != "$lock" ]; then
  flock -n -o "$lock" true || echo "waiting for another run on $VESK_WINEPREFIX" >&2
  VESK_WINE_LOCK="$lock" exec flock -o "$lock" bash "$0" "$@"
fi
display=""
for n in $(seq 91 250); do
  if mkdir "/tmp/.vesk-display-$n" 2>/dev/null; then
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
    rmdir "/tmp/.vesk-display-$n"
  fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  rmdir "/tmp/.vesk-display-$display" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
# One server for the whole command, started first and kept until the cleanup. A server
# that a wine process starts ends as soon as the last process does, and the next one
# starts a new server that keeps that process's output open: a test whose process
# started it would wait on its output, after passing, until the server ended. A server
# left by an interrupted run goes first (the lock above keeps every other run out). The
# server needs the prefix's folder; wineboot fills it.
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
mkdir -p "$VESK_WINEPREFIX"
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || { echo "the wine server did not start" >&2; exit 1; }
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
# A crashing test prints its backtrace and ends: the crash dialog would wait on the
# private display until ctest's time limit.
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
"$@"
