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
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

start_bg "$exe" --test-pattern --loopback-port "$port" --encoder sw --log "$work/link.log"
program=$last_pid
for _ in $(seq 200); do grep -q "listening on 127.0.0.1 port $port" "$work/link.log" 2>/dev/null && break; sleep 0.05; done
check "the link listens" grep -q "listening on 127.0.0.1 port $port" "$work/link.log"

timeout 600 python3 "$soak" --port "$port" --log "$work/link.log" --pid "$program" --cycles "$cycles" \
  --stalled "$stalled" --garbage
check "every soak check passed" test $? -eq 0

check "the program still runs" test -d "/proc/$program"
kill -TERM "$program"
wait "$program"
check "the program ends in order" grep -q "bye" "$work/link.log"
finish_tests
