#!/usr/bin/env bash
# The program on a phone whose link slows down and comes back: the reference client reads
# through a token bucket with a small receive buffer (fast, then slow, then fast again) while
# the screen shows a moving scene and then a still page of sharp text, and sound plays. In the
# slow phase the picture's delay must stay bounded, frames keep coming and the sound keeps its
# latency; once the link is back, the delay falls at once and the picture returns to its full
# rate. slow_link_check.py prints the figures.
#   slow_link_linux_test.sh quorven-link quorven-receiver qv-shown-pictures slow_link_check.py [SLOW_MBIT]
set -u
exe=$1 receiver=$2 shown=$3 checker=$4 slow_rate=${5:-6}
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; [ -n "${QV_KEEP:-}" ] && cp -r "$work" "$QV_KEEP"; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state HOME=$work
mkdir -p "$XDG_RUNTIME_DIR/pulse"
port=$(free_port)

# Seconds of each phase of the link, and when in the slow one the screen turns still; it moves
# again once the link is back.
fast=6 slow=16 back=12 still_at=8
seconds=$((fast + slow + back))
now() { python3 -c 'import time; print("%.6f" % time.monotonic())'; }

start_xvfb "$work" 1280x720x24
start_pulse "$work" qv_speakers
# A quiet tone for the whole run, so that the sound is captured and sent throughout.
python3 - "$work/tone.raw" $((seconds + 20)) <<'PY'
import math, struct, sys
n = 48000 * int(sys.argv[2])
block = b"".join(struct.pack("<ff", v, v) for v in (0.1 * math.sin(2 * math.pi * 440 * i / 48000) for i in range(4800)))
with open(sys.argv[1], "wb") as f:
    f.write(block * (n // 4800))
PY
start_bg pacat --playback --raw --format=float32le --rate=48000 --channels=2 --device=qv_speakers "$work/tone.raw"

# The scenes take turns on time: each is made at once and shown after its delay, so that the
# costly making of the moving one does not hold up the switch.
lead=10  # seconds for the scenes to be made and the program to start before the first shows
mkdir -p "$work/moving" "$work/text" "$work/moving-again"
start_bg "$shown" moving $((lead + fast + still_at)) "$work/moving" 0 >"$work/moving.out"
start_bg "$shown" text $((slow - still_at)) "$work/text" $((lead + fast + still_at)) >"$work/text.out"
start_bg "$shown" moving $((back + 10)) "$work/moving-again" $((lead + fast + slow)) >"$work/moving-again.out"
scenes_from=$(now)
check "the moving scene is on the screen" wait_line "$work/moving.out" "shown" 60

start_listening "$port" "$work/link.log" 10 "$exe" --loopback-port "$port" --encoder sw --stats --log "$work/link.log"

# The receiver starts when the scenes' clock reads lead seconds.
sleep "$(python3 -c "import time; print(max(0, $scenes_from + $lead - time.monotonic()))")"
start=$(now)
echo "start $start" >"$work/marks.txt"
echo "still $(python3 -c "print($start + $fast + $still_at)")" >>"$work/marks.txt"
timeout $((seconds + 60)) "$receiver" "127.0.0.1:$port" --seconds "$seconds" \
  --rate "40:$fast,$slow_rate:$slow,40" --timestamps "$work/times.txt" >"$work/receiver.out" 2>&1 &
receiver_pid=$!
wait "$receiver_pid"
check "the receiver saw a well-formed stream" test $? -eq 0
stop_program "$program" "$work/link.log"

python3 "$checker" "$work/times.txt" "$work/marks.txt" "$work/link.log" --fast "$fast" --slow "$slow" --back "$back"
check "the stream followed the link" test $? -eq 0
finish_tests
