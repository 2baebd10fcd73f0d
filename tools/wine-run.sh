#!/usr/bin/env bash
# Runs a Windows program of ours under Wine 8, with a Wine prefix and an X display that this
# project makes itself. ctest uses it as CMAKE_CROSSCOMPILING_EMULATOR.
#
#   tools/wine-run.sh PROGRAM.exe [ARGS...]
#
# QV_WINE_DPI      DPI of the prefix (default 96); each DPI has a prefix of its own
# QV_WINE_PREFIX   the prefix folder (default: ${XDG_CACHE_HOME:-$HOME/.cache}/quorven-wine-<dpi>)
# QV_WINE_TIMEOUT  seconds before the program is ended (default 600)
# QV_WINE_DLLS     more of Wine's DLL overrides for this run, e.g. "mfplat=d" (a DLL missing)
# DISPLAY          used when set and reachable; otherwise an Xvfb kept for the prefix
set -u

dpi=${QV_WINE_DPI:-96}
prefix=${QV_WINE_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quorven-wine-$dpi}
limit=${QV_WINE_TIMEOUT:-600}
wine=$(command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="

# A display: the caller's, or an Xvfb that this script starts once for the prefix and reuses
# (its pid in PREFIX.xvfb; tools/test-all.sh ends it). The prefix's processes keep a
# connection to the display they first saw, so every run of one prefix uses the same one.
display_ok() { [ -n "${1:-}" ] && xset -display "$1" q >/dev/null 2>&1; }
mkdir -p "$(dirname "$prefix")"
if ! display_ok "${DISPLAY:-}"; then
  exec 8>"$prefix.xvfb.lock"
  flock 8
  shared=$(cat "$prefix.xvfb" 2>/dev/null)
  if ! display_ok "${shared#* }"; then
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" </dev/null >/dev/null 2>&1 &
    pid=$!
    read -r -t 20 number <"$fifo"
    rm -f "$fifo"
    [ -n "${number:-}" ] || { echo "wine-run: Xvfb did not start" >&2; kill "$pid" 2>/dev/null; exit 125; }
    shared="$pid :$number"
    echo "$shared" >"$prefix.xvfb"
  fi
  flock -u 8
  exec 8>&-
  export DISPLAY=${shared#* }
fi

# The prefix, made once (about 8 s) under a lock, so parallel tests share it.
(
  flock 9
  if [ ! -f "$prefix/.quorven-ready" ]; then
    rm -rf "$prefix"
    "$wine" wineboot -i >/dev/null 2>&1
    "$wine" winecfg -v win10 >/dev/null 2>&1  # else the prefix reports Windows 7
    # A crash would start winedbg, which waits for ever: no debugger.
    "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
    "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    "$wineserver" -w
    touch "$prefix/.quorven-ready"
  fi
) 9>"$prefix.lock"

# Keep the prefix's server alive between the many short test runs.
"$wineserver" -p 30 </dev/null >/dev/null 2>&1 || true
# Wine's own services (winedevice.exe and friends) outlive the program and would inherit and
# hold our output open, so a caller reading it (ctest) would wait for them. Start them here,
# on null streams; while the server lives, the program's run below reuses them.
"$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1

# The overrides of this run only: the prefix and Wine's own services above keep every DLL.
[ -n "${QV_WINE_DLLS:-}" ] && export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$QV_WINE_DLLS"
timeout -k 5 "$limit" "$wine" "$@"
