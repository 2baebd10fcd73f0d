#!/usr/bin/env bash
# The Windows program sends the screen itself under Wine: on an X server and a Wine prefix of
# this test's own, with the tests' lossless encoder registered in that prefix, a top-most
# window of known blocks covers the desktop and holds the pointer; without --test-pattern the
# program captures it (Wine has no desktop duplication, so by GDI), and the reference client's
# recording must decode to exactly those blocks at the screen's size, at GDI's steady rate.
#   screen_stream_win32_test.sh quorven-link.exe quorven-receiver.exe qv-known-picture.exe \
#     check_screen_stream.py wine-run.sh qv-test-h264.dll
set -u
exe=$1 receiver=$2 picture=$3 checker=$4 wine_run=$5 dll=$6
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# The prefix is this test's alone: the encoder is never registered anywhere else.
export QV_WINE_PREFIX=$work/prefix
xvfb=
end_all() {
  end_started
  WINEPREFIX=$QV_WINE_PREFIX "$wineserver" -k 2>/dev/null
  WINEPREFIX=$QV_WINE_PREFIX "$wineserver" -w 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap end_all EXIT
winpath() { echo "Z:${1//\//\\}"; }
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# A screen of a known size that nothing else draws on.
mkfifo "$work/xfd"
exec 4<>"$work/xfd"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>&4 </dev/null >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <&4
exec 4>&-
check "Xvfb started" test -n "${number:-}"
export DISPLAY=:${number:-0}

QV_WINE_TIMEOUT=60 "$wine_run" regsvr32 /s "$(winpath "$dll")" >"$work/regsvr32.out" 2>&1
check "regsvr32 registers the test encoder" test $? -eq 0

start_bg "$wine_run" "$exe" --loopback-port "$port" --encoder sw --stats --quit-after 25 \
  --log "$(winpath "$work/link.log")"
program=$last_pid
for _ in $(seq 400); do grep -q "listening on 127.0.0.1 port $port" "$work/link.log" 2>/dev/null && break; sleep 0.05; done
check "the link listens on the given port" grep -q "listening on 127.0.0.1 port $port" "$work/link.log"

# The picture once the program's window is up: shown top-most after it, and without taking the
# foreground, it covers the program's window. The recording starts once the screen shows it.
start_bg "$wine_run" "$picture" 30 QuorvenLinkWnd >"$work/layout.txt" 2>"$work/picture.err"
for _ in $(seq 400); do grep -q "^ready" "$work/layout.txt" 2>/dev/null && break; sleep 0.05; done
check "the known picture is shown" grep -q "^ready" "$work/layout.txt"
# Under Wine another process's cursor handle cannot be drawn; the program's own can, and the
# foreground window's is the one the program reads.
check "the program's window stays the foreground one" grep -q "^foreground QuorvenLinkWnd" "$work/layout.txt"

timeout 60 "$wine_run" "$receiver" "127.0.0.1:$port" --seconds 4 --video "$(winpath "$work/video.h264")" \
  --timestamps "$(winpath "$work/timestamps.txt")" >"$work/receiver.out" 2>&1
status=$?
check "the receiver saw a well-formed stream" test $status -eq 0
[ $status -eq 0 ] || tail -n 20 "$work/receiver.out"
kill "$program" 2>/dev/null

log=$(tr -d '\r' <"$work/link.log")
check "Wine's duplication is missing" grep -q "screen: DuplicateOutput 0x80004001" <<<"$log"
check "the capture goes by GDI" grep -q "screen: using GDI capture" <<<"$log"
check "the screen is captured at its own size" grep -q "screen: .* 1280x720 at (0,0) -> 1280x720" <<<"$log"
check "the stats line names the GDI source" grep -Eq "stats: phone=1 .*source=GDI$" <<<"$log"
check "the test encoder was found" grep -q "encoder: using .*(sync, 1280x720)" <<<"$log"
tr -d '\r' <"$work/timestamps.txt" >"$work/ts.txt"
tr -d '\r' <"$work/layout.txt" >"$work/layout"
python3 "$checker" --layout "$work/layout" --timestamps "$work/ts.txt" --video "$work/video.h264"
check "the recording is the known picture with the cursor, at GDI's rate" test $? -eq 0
if [ "$failed" -ne 0 ]; then
  echo "--- link.log"; tail -n 30 <<<"$log"
  echo "--- known picture"; grep -v '^block' "$work/layout"; cat "$work/picture.err"
fi

finish_tests
