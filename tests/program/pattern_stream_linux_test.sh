#!/usr/bin/env bash
# End to end on Linux: the program sends the sync test pattern over the loopback link and the
# reference client records it; the recording is checked frame by frame and sample by sample.
set -u
exe=$1 receiver=$2 checker=$3
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

start_bg "$exe" --test-pattern --loopback-port "$port" --encoder sw --stats --log "$work/link.log"
program=$last_pid
for _ in $(seq 200); do grep -q "listening on 127.0.0.1 port $port" "$work/link.log" 2>/dev/null && break; sleep 0.05; done
check "the link listens on the given port" grep -q "listening on 127.0.0.1 port $port" "$work/link.log"

timeout 60 "$receiver" "127.0.0.1:$port" --seconds 4 --video "$work/video.h264" --audio "$work/audio.wav" \
  --timestamps "$work/timestamps.txt" >"$work/receiver.out" 2>&1
status=$?
check "the receiver saw a well-formed stream" test $status -eq 0
[ $status -eq 0 ] || tail -n 20 "$work/receiver.out"

kill -TERM "$program"
wait "$program"
check "the program ends in order" grep -q "bye" "$work/link.log"
check "libx264 was chosen" grep -q "encoder: using libx264 (sync, 1920x1080)" "$work/link.log"

python3 "$checker" --log "$work/link.log" --timestamps "$work/timestamps.txt" --audio "$work/audio.wav" \
  --video "$work/video.h264"
check "the recording matches the pattern" test $? -eq 0

finish_tests
