#!/usr/bin/env bash
# The Linux program's start-up and end: log location and lines, single instance, signals and
# the console echo.
set -u
exe=$1
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR"
log=$XDG_STATE_HOME/quorven-link/link.log
time_re='^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '

# Default log path, first and last lines.
"$exe" --quit-after 0.3 >"$work/out" 2>&1
check "exit 0 after --quit-after" test $? -eq 0
check "log at the default path" test -f "$log"
check "first line" matches "$(first_line "$log")" "$time_re"'QUORVEN Link for Linux 1\.0\.0 starting$'
check "closing then bye" equals "$(tail -n 2 "$log" | cut -c14- | tr '\n' '|')" "closing|bye|"
check "no echo without --console" test ! -s "$work/out"

# --console echoes the bare messages; "--Console" does not.
"$exe" --console --quit-after 0.2 --log "$work/echo.log" >"$work/echo" 2>&1
check "--console echoes" equals "$(head -n 1 "$work/echo")" "QUORVEN Link for Linux 1.0.0 starting"
"$exe" --Console --quit-after 0.2 --log "$work/noecho.log" >"$work/noecho" 2>&1
check "--Console does not echo" test ! -s "$work/noecho"

# One instance per user: a second start exits 0 at once and logs nothing.
start_bg "$exe" --quit-after 5 --log "$work/first.log"
first=$last_pid
for _ in $(seq 100); do grep -q starting "$work/first.log" 2>/dev/null && break; sleep 0.05; done
timeout 5 "$exe" --log "$work/second.log"
check "second start exits 0" test $? -eq 0
check "second start writes no log" test ! -e "$work/second.log"
check "first still runs" kill -0 "$first"

# --allow-second runs beside it.
start_bg "$exe" --allow-second --quit-after 0.3 --log "$work/allowed.log"
wait "$last_pid"
check "--allow-second runs" matches "$(last_line "$work/allowed.log")" " bye$"

# SIGTERM ends the first one in order.
kill -TERM "$first"
wait "$first"
check "exit 0 on SIGTERM" test $? -eq 0
check "closing then bye on SIGTERM" equals "$(tail -n 2 "$work/first.log" | cut -c14- | tr '\n' '|')" "closing|bye|"

finish_tests
