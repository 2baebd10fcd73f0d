#!/usr/bin/env bash
# End to end under Wine, where Media Foundation has no H.264 encoder: the program reports
# that, and the pattern's click still reaches the reference client, sample for sample.
set -u
exe=$1 receiver=$2 checker=$3 wine_run=$4
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
winpath() { echo "Z:${1//\//\\}"; }
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

start_bg "$wine_run" "$exe" --test-pattern --loopback-port "$port" --stats --quit-after 20 \
  --log "$(winpath "$work/link.log")"
program=$last_pid
for _ in $(seq 400); do grep -q "listening on 127.0.0.1 port $port" "$work/link.log" 2>/dev/null && break; sleep 0.05; done
check "the link listens on the given port" grep -q "listening on 127.0.0.1 port $port" "$work/link.log"

timeout 60 "$wine_run" "$receiver" "127.0.0.1:$port" --seconds 5 --audio "$(winpath "$work/audio.wav")" \
  --timestamps "$(winpath "$work/timestamps.txt")" >"$work/receiver.out" 2>&1
status=$?
check "the receiver saw a well-formed stream" test $status -eq 0
[ $status -eq 0 ] || tail -n 20 "$work/receiver.out"

check "no encoder is logged" grep -q "encoder: no H.264 encoder for 1920x1080" "$work/link.log"
check "the stats line shows the encoder status" grep -q "encoder=no H.264 encoder source=pattern" "$work/link.log"
kill "$program" 2>/dev/null
tr -d '\r' <"$work/timestamps.txt" >"$work/ts.txt"
python3 "$checker" --log "$work/link.log" --timestamps "$work/ts.txt" --audio "$work/audio.wav"
check "the recorded sound matches the pattern" test $? -eq 0

finish_tests
