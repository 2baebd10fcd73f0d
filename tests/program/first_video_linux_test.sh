#!/usr/bin/env bash
# Phones that connect one after another against the test pattern: each one's video must
# start with a VideoConfig and a keyframe, never with an inter frame made for the phone before.
set -u
exe=$1 client=$2
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

start_bg "$exe" --test-pattern --loopback-port "$port" --encoder sw --log "$work/link.log"
program=$last_pid
for _ in $(seq 200); do grep -q "listening on 127.0.0.1 port $port" "$work/link.log" 2>/dev/null && break; sleep 0.05; done
check "the link listens on the given port" grep -q "listening on 127.0.0.1 port $port" "$work/link.log"

timeout 60 python3 "$client" --port "$port" --phones 40
check "every phone's video starts with a VideoConfig and a keyframe" test $? -eq 0

kill -TERM "$program"
wait "$program"
check "the program ends in order" grep -q "bye" "$work/link.log"

finish_tests
