#!/usr/bin/env bash
# End to end on Linux: the program sends the sync test pattern over the loopback link and the
# reference client records it; the recording is checked frame by frame and sample by sample,
# and the take file it writes beside it must hold the same, flash and click on one instant.
set -u
exe=$1 receiver=$2 checker=$3 take_checker=$4
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state
port=$(free_port)

# The pattern needs no X display, and the program runs without one.
DISPLAY= start_listening "$port" "$work/link.log" 10 "$exe" --test-pattern --loopback-port "$port" --encoder sw --stats \
  --log "$work/link.log"

receive "$work/receiver.out" "$receiver" "127.0.0.1:$port" --seconds 4 --video "$work/video.h264" \
  --audio "$work/audio.wav" --timestamps "$work/timestamps.txt" --record "$work/take.mkv"

stop_program "$program" "$work/link.log"
check "libx264 was chosen" grep -q "encoder: using libx264 (sync, 1920x1080)" "$work/link.log"
check "a phone without an X display: said as such" \
  grep -q "window: no X display, so the display is not kept on" "$work/link.log"

python3 "$checker" --log "$work/link.log" --timestamps "$work/timestamps.txt" --audio "$work/audio.wav" \
  --video "$work/video.h264"
check "the recording matches the pattern" test $? -eq 0

python3 "$take_checker" --take "$work/take.mkv" --timestamps "$work/timestamps.txt" --audio "$work/audio.wav" --pattern
check "the take file holds the pattern at its times" test $? -eq 0

finish_tests
