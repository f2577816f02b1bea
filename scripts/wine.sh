#!/usr/bin/env bash
# Runs a Windows program under wine in the project's own 64-bit prefix: CTest's emulator
# for the Windows build and the way scripts/ci-windows.sh starts the show. The prefix is
# made on first use (about 10 s) with crash dialogs off, so a crash ends the program
# instead of waiting for a click; a wine server is kept running meanwhile (it leaves by
# itself a minute after its last program), so that output through pipes is not held up.
#
#   scripts/wine.sh PROGRAM.exe [ARGS...]
set -euo pipefail

export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/roadshow/wine64}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.roadshow-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot --init >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.roadshow-ready"
  fi
  # Detached from our output: a server holding a pipe open would hold up its reader.
  "$wineserver" -p60 </dev/null >/dev/null 2>&1 9>&- || true  # already running: fine
) 9>"$WINEPREFIX.lock"

exec "$wine" "$@"
