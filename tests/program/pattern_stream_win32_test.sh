#!/usr/bin/env bash
# End to end under Wine, where Media Foundation has no H.264 encoder: the program reports
# that, and the pattern's click still reaches the reference client, sample for sample.
set -u
exe=$1 receiver=$2 checker=$3 wine_run=$4
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
port=$(free_port)

start_listening "$port" "$work/link.log" 20 "$wine_run" "$exe" --test-pattern --loopback-port "$port" --stats \
  --quit-after 20 --log "$(winpath "$work/link.log")"

receive "$work/receiver.out" "$wine_run" "$receiver" "127.0.0.1:$port" --seconds 5 \
  --audio "$(winpath "$work/audio.wav")" --timestamps "$(winpath "$work/timestamps.txt")"

check "no encoder is logged" grep -q "encoder: no H.264 encoder for 1920x1080" "$work/link.log"
check "the stats line shows the encoder status" grep -q "encoder=no H.264 encoder source=pattern" "$work/link.log"
kill "$program" 2>/dev/null
tr -d '\r' <"$work/timestamps.txt" >"$work/ts.txt"
python3 "$checker" --log "$work/link.log" --timestamps "$work/ts.txt" --audio "$work/audio.wav"
check "the recorded sound matches the pattern" test $? -eq 0

finish_tests
