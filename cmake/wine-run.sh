#!/bin/sh
# Runs a 32-bit Windows program under wine, as CTest's cross-compiling
# emulator. The wine prefix is the build's own (KQS_WINEPREFIX, or
# build/wine next to the program's build tree, or ~/.wine-kqscheck); it is
# made on first use without any prompt (no mono or gecko installers).
set -eu

if [ -n "${KQS_WINEPREFIX:-}" ]; then
  WINEPREFIX=$KQS_WINEPREFIX
elif [ -n "${WINEPREFIX:-}" ]; then
  :
else
  WINEPREFIX=${HOME:-/tmp}/.wine-kqscheck
fi
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No window system is needed by the tests; keep wine from looking for one.
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Several tests may start at once: only one of them makes the prefix.
  lock="$WINEPREFIX.lock"
  tries=0
  while ! mkdir "$lock" 2>/dev/null; do
    # A lock left behind by a killed run must not block for ever.
    tries=$((tries + 1))
    if [ "$tries" -gt 180 ]; then rmdir "$lock" 2>/dev/null || true; fi
    sleep 1
  done
  trap 'rmdir "$lock" 2>/dev/null || true' EXIT
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  rmdir "$lock" 2>/dev/null || true
  trap - EXIT
fi

# Start the session (the wineserver and wine's service processes) detached
# from our output. Otherwise they inherit the output of the first program of
# the session and CTest waits on them as long as the session lives. Both
# commands return at once when the session is already up.
wineserver -p10 </dev/null >/dev/null 2>&1 || true
wineboot </dev/null >/dev/null 2>&1 || true

exec wine "$@"
