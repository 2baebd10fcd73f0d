#!/usr/bin/env bash
# Storms, garbage and a stalled phone against the running Linux program (tests/program/
# link_soak.py says what each part checks); the program must still run and end in order.
#   soak_linux_test.sh EXE link_soak.py CYCLES STALLED_SECONDS
set -u
exe=$1 soak=$2 cycles=$3 stalled=$4
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state
port=$(free_port)

start_listening "$port" "$work/link.log" 10 "$exe" --test-pattern --loopback-port "$port" --encoder sw --log "$work/link.log"

timeout 600 python3 "$soak" --port "$port" --log "$work/link.log" --pid "$program" --cycles "$cycles" \
  --stalled "$stalled" --garbage
check "every soak check passed" test $? -eq 0

check "the program still runs" test -d "/proc/$program"
stop_program "$program" "$work/link.log"
finish_tests
