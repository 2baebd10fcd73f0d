#!/usr/bin/env bash
# A still screen, or one where a line is typed, streamed for a long run to the reference
# client: every decoded picture must lie within 3 dB PSNR-Y of the run's median against the
# pictures that were on the screen, once the first second after connecting is over (in which
# the picture must reach 50 dB within 0.5 s and the median's band within the second). A keyframe whose last slice decodes grey, or one coded
# far softer than the frames around it, sits 5-30 dB under the rest.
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
/usr/bin/python3 "$scorer" "$work" "$work/video.h264" --timestamps "$work/times.txt" --check-median-db 3 --settle 1 \
  --min-frames $((seconds * 3)) >"$work/score.txt"
status=$?
cat "$work/score.txt"
check "every picture within 3 dB of the median" test $status -eq 0
finish_tests
