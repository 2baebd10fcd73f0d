#!/usr/bin/env bash
# End to end on Linux: without --test-pattern the program sends the screen of an X server of
# the test's own (2560x1440, so sent at 1920x1080) over the loopback link; the reference
# client records it and the recording must decode at that size and show the screen's colour.
# The still screen and a silent sound server's sound, recorded as a take file, must lie in it
# at their times: the file as long as what was sent, each picture until the next.
#   screen_stream_linux_test.sh quorven-link quorven-receiver check_take_file.py
set -u
exe=$1 receiver=$2 take_checker=$3
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state
mkdir -p "$XDG_RUNTIME_DIR"
port=$(free_port)

start_xvfb "$work" 2560x1440x24
# A red screen: Y of pure red is 63 in the frames' limited range.
xsetroot -solid '#ff0000'
start_pulse "$work" qv_sink

start_listening "$port" "$work/link.log" 10 "$exe" --loopback-port "$port" --encoder sw --stats --log "$work/link.log"

receive "$work/receiver.out" "$receiver" "127.0.0.1:$port" --seconds 3 --video "$work/video.h264" \
  --audio "$work/audio.wav" --timestamps "$work/timestamps.txt" --record "$work/take.mov"

stop_program "$program" "$work/link.log"
check "the screen is captured at its coded size" grep -q "screen: Main display 2560x1440 at (0,0) -> 1920x1080" "$work/link.log"
check "the stats line names the X11 source" grep -q "source=X11$" "$work/link.log"

probe=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=width,height,nb_read_frames \
  -of csv=p=0 "$work/video.h264")
IFS=, read -r width height frames <<<"$probe"
check "the frames decode at 1920x1080 (got ${width:-?}x${height:-?})" test "${width:-0}x${height:-0}" = "1920x1080"
# A static screen: the first frame, one 0.5 s later and then four a second.
check "the idle screen was repeated (${frames:-0} frames)" test "${frames:-0}" -ge 5
# The Y plane as coded (yuv420p keeps the limited range that a conversion to gray would stretch).
mean=$(ffmpeg -v error -i "$work/video.h264" -frames:v 1 -f rawvideo -pix_fmt yuv420p - | \
  python3 -c 'import sys; d=sys.stdin.buffer.read()[:1920*1080]; print(sum(d)//max(len(d),1))')
check "the picture is the red screen (mean Y ${mean:-?})" test "${mean:-0}" -ge 59 -a "${mean:-0}" -le 67

python3 "$take_checker" --take "$work/take.mov" --timestamps "$work/timestamps.txt" --audio "$work/audio.wav"
check "the take file holds the still screen and the sound at their times" test $? -eq 0

finish_tests
