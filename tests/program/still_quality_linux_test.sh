#!/usr/bin/env bash
# A still screen, or one where a line is typed, streamed for a long run to the reference
# client: against the pictures that were on the screen, the picture must reach 50 dB PSNR-Y
# within 0.5 s of connecting, and after the first second no decoded picture may lie more than
# 3 dB under the median of the pictures within 5 s of it (a still picture goes on sharpening
# slowly with every repeat, so the run's median is a moving target). A keyframe whose last
# slice decodes grey, or one coded far softer than the frames around it, sits 5-30 dB under
# the rest.
#   still_quality_linux_test.sh quorven-link quorven-receiver qv-shown-pictures shown_psnr.py MODE SECONDS
set -u
exe=$1 receiver=$2 shown=$3 scorer=$4 mode=$5 seconds=$6
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state
mkdir -p "$XDG_RUNTIME_DIR"
port=$(free_port)

start_xvfb "$work" 1920x1080x24
start_bg "$shown" "$mode" $((seconds + 30)) "$work" >"$work/shown.out"
check "the pictures are on the screen" wait_line "$work/shown.out" "shown" 60

start_listening "$port" "$work/link.log" 10 "$exe" --loopback-port "$port" --encoder sw --log "$work/link.log"
timeout $((seconds + 60)) "$receiver" "127.0.0.1:$port" --seconds "$seconds" --video "$work/video.h264" \
  --timestamps "$work/times.txt" >"$work/receiver.out" 2>&1
check "the receiver saw a well-formed stream" test $? -eq 0
stop_program "$program" "$work/link.log"

# A still screen sends four pictures a second at the least.
# Debian's own interpreter, which has numpy (tools/install-deps.sh), whatever else is on PATH.
/usr/bin/python3 "$scorer" "$work" "$work/video.h264" --timestamps "$work/times.txt" --check-median-db 3 --settle 1 --window 5 \
  --min-frames $((seconds * 3)) >"$work/score.txt"
status=$?
cat "$work/score.txt"
check "every picture within 3 dB of the median" test $status -eq 0
finish_tests
