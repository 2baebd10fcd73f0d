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
own_wine_prefix "$work/prefix"
xvfb=
end_all() {
  end_started
  end_wine_prefix
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap end_all EXIT
port=$(free_port)

# A screen of a known size that nothing else draws on.
mkfifo "$work/xfd"
exec 4<>"$work/xfd"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>&4 </dev/null >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <&4
exec 4>&-
check "Xvfb started" test -n "${number:-}"
export DISPLAY=:${number:-0}

register_test_encoder "$wine_run" "$dll" "$work/regsvr32.out"

start_listening "$port" "$work/link.log" 20 "$wine_run" "$exe" --loopback-port "$port" --encoder sw --stats \
  --quit-after 25 --log "$(winpath "$work/link.log")"

# The picture once the program's window is up: shown top-most after it, and without taking the
# foreground, it covers the program's window. The recording starts once the screen shows it.
start_bg "$wine_run" "$picture" 30 QuorvenLinkWnd >"$work/layout.txt" 2>"$work/picture.err"
check "the known picture is shown" wait_line "$work/layout.txt" "^ready" 20
# Under Wine another process's cursor handle cannot be drawn; the program's own can, and the
# foreground window's is the one the program reads.
check "the program's window stays the foreground one" grep -q "^foreground QuorvenLinkWnd" "$work/layout.txt"

receive "$work/receiver.out" "$wine_run" "$receiver" "127.0.0.1:$port" --seconds 4 \
  --video "$(winpath "$work/video.h264")" --timestamps "$(winpath "$work/timestamps.txt")"
kill "$program" 2>/dev/null

log=$(tr -d '\r' <"$work/link.log")
check "Wine's duplication is missing" grep -q "screen: desktop duplication could not start (DuplicateOutput1 0x80004001)" <<<"$log"
check "the capture goes by GDI" grep -q "screen: using GDI capture" <<<"$log"
check "the screen is captured at its own size" grep -q "screen: .* 1280x720 at (0,0) -> 1280x720" <<<"$log"
check "the stats line names the GDI source" grep -Eq "stats: phone=1 .*source=GDI$" <<<"$log"
check "the test encoder was found" grep -q "encoder: using .*(sync, 1280x720)" <<<"$log"
# The capture's rate from the program's own count (videoOut, once a second while the phone is
# connected), and the frames its link refused, which the recording then lacks.
out_counts=$(grep -oE "stats: phone=1 videoOut=[0-9]+" <<<"$log" | grep -oE "[0-9]+$")
check "the capture keeps GDI's rate: 24-36 pictures between stats lines" awk \
  'NR > 1 { d = $1 - last; if (d < 24 || d > 36) bad = 1 } { last = $1 } END { exit (NR < 3 || bad) }' <<<"$out_counts"
refused=$(grep -oE "stats: phone=1 videoOut=[0-9]+ sent=[0-9]+ skipped=[0-9]+" <<<"$log" | tail -n 1 | grep -oE "[0-9]+$")
tr -d '\r' <"$work/timestamps.txt" >"$work/ts.txt"
tr -d '\r' <"$work/layout.txt" >"$work/layout"
python3 "$checker" --layout "$work/layout" --timestamps "$work/ts.txt" --video "$work/video.h264" --refused "${refused:-0}"
check "the recording is the known picture with the cursor, at GDI's rate" test $? -eq 0
if [ "$failed" -ne 0 ]; then
  echo "--- link.log"; tail -n 30 <<<"$log"
  echo "--- known picture"; grep -v '^block' "$work/layout"; cat "$work/picture.err"
fi

finish_tests
