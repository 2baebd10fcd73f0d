#!/usr/bin/env bash
# Phones that connect one after another against the test pattern: each one's video must
# start with a VideoConfig and a keyframe, never with an inter frame made for the phone before.
set -u
exe=$1 client=$2
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state
port=$(free_port)

start_listening "$port" "$work/link.log" 10 "$exe" --test-pattern --loopback-port "$port" --encoder sw --log "$work/link.log"

timeout 60 python3 "$client" --port "$port" --phones 40
check "every phone's video starts with a VideoConfig and a keyframe" test $? -eq 0

stop_program "$program" "$work/link.log"

finish_tests
