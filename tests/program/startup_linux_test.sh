#!/usr/bin/env bash
# The Linux program's start-up and end: log location and lines, what it says on the terminal
# without --console (its log, where a phone connects, how it ends; values it ignored or
# replaced; a log it could not write), single instance, signals and the console echo.
set -u
exe=$1
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
netns=qv-startup-$$
trap 'end_started; ip netns del "$netns" 2>/dev/null; rm -rf "$work"' EXIT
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
check "no log lines on standard output without --console" equals "$(grep -c starting "$work/out")" 0
check "the terminal hears where the log is" grep -qxF "QUORVEN Link is running; its log is $log" "$work/out"
check "and how the program ends" grep -qxF "window: Ctrl+C or SIGTERM ends the program" "$work/out"

# What was ignored or replaced is said once, on the terminal and in the log; a port is never
# wrapped into the range (70000 would be 4464), and the run goes on, ending with 0.
"$exe" --test-pattern --loopback-port 70000 --quit-after 0.3 --bogus --log "$work/bad.log" >"$work/bad" 2>&1
check "bad options: exit 0" test $? -eq 0
port_note='options: --loopback-port "70000" is outside 1-65535; the system chooses a port'
check "the port note once on the terminal" equals "$(grep -cxF "$port_note" "$work/bad")" 1
check "and once in the log" equals "$(grep -cF " $port_note" "$work/bad.log")" 1
check "an unknown option is named" grep -qF 'options: "--bogus" is not an option of this program; ignored' "$work/bad"
check "it listens on a port the system chose" grep -qE 'listening on 127\.0\.0\.1 port [0-9]+$' "$work/bad.log"
check "never on 4464" test "$(grep -c 'port 4464$' "$work/bad.log")" -eq 0
check "the terminal says where a phone connects" grep -qE '^Loopback test: only this PC can connect, at 127\.0\.0\.1 port [0-9]+$' "$work/bad"
"$exe" --test-pattern --loopback-port 0 --quit-after abc --log "$work/abc.log" >"$work/abc" 2>&1
check "--quit-after abc: exit 0, said" grep -qF 'options: --quit-after "abc" is not a number of seconds; read as 0, so the program closes at once' "$work/abc"

# Where a phone connects, in a network of the test's own: an interface that is up with one
# address, and one that is down with another.
ip netns add "$netns" && ip -n "$netns" link set lo up &&
  ip -n "$netns" link add qv0 type veth peer name qv1 && ip -n "$netns" addr add 10.77.0.5/24 dev qv0 &&
  ip -n "$netns" link set qv0 up && ip -n "$netns" link set qv1 up &&
  ip -n "$netns" link add qv2 type bridge && ip -n "$netns" addr add 10.77.1.9/24 dev qv2
check "a network namespace of the test's own" test $? -eq 0
# No system bus there, so nothing is announced (announce_avahi shows the name beside it when it is).
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus ip netns exec "$netns" "$exe" --test-pattern --quit-after 0.3 \
  --name "Test PC" --log "$work/addr.log" >"$work/addr" 2>&1
check "the terminal names the PC's address and the port" grep -qxF "A phone can also connect to 10.77.0.5, port 52790" "$work/addr"

# A port another program holds: tried again for 3 s, then given up, saying which and why.
held=$(free_port)
check "another program holds a port" hold_port "$held" 30
"$exe" --test-pattern --loopback-port "$held" --quit-after 0.3 --log "$work/held.log" >"$work/held" 2>&1
check "a held port is named with its reason and the port used" grep -qE \
  "^port $held could not be had: in use by another program \(error [0-9]+\); listening on port [0-9]+ instead$" "$work/held"
check "and the window's line says it was not free" grep -qE "port [0-9]+ \($held was not free\)$" "$work/held"

# A log that cannot be written: said, and the default log is used.
for bad in "$work/missing/x.log" "$work"; do
  rm -f "$log"
  "$exe" --test-pattern --loopback-port 0 --quit-after 0.2 --log "$bad" >"$work/nolog" 2>&1
  check "--log $bad: said on the terminal" grep -qF "log: $bad cannot be written (" "$work/nolog"
  check "--log $bad: the default log instead" grep -qF "the log is $log instead" "$work/nolog"
  check "--log $bad: the default log has the run" matches "$(last_line "$log")" " bye$"
done

# --console echoes the bare messages; "--Console" does not.
"$exe" --console --quit-after 0.2 --log "$work/echo.log" >"$work/echo" 2>&1
check "--console echoes" equals "$(head -n 1 "$work/echo")" "QUORVEN Link for Linux 1.0.0 starting"
"$exe" --Console --quit-after 0.2 --log "$work/noecho.log" >"$work/noecho" 2>&1
check "--Console does not echo" equals "$(grep -c starting "$work/noecho")" 0

# One instance per user: a second start exits 0 at once, logs nothing, and says how to reach
# the running one.
rm -f "$log"
start_bg "$exe" --quit-after 5 --test-pattern --loopback-port 0
first=$last_pid
for _ in $(seq 100); do grep -q "listening on" "$log" 2>/dev/null && break; sleep 0.05; done
first_port=$(sed -n 's/.*listening on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$log")
timeout 5 "$exe" --log "$work/second.log" >"$work/second" 2>&1
check "second start exits 0" test $? -eq 0
check "second start writes no log" test ! -e "$work/second.log"
check "second start says where the first is" grep -qF \
  "QUORVEN Link is already running (process $first, port $first_port); its log is $log." "$work/second"
check "first still runs" kill -0 "$first"

# --allow-second runs beside it, with a log of its own, leaving the first one's alone.
start_bg "$exe" --allow-second --quit-after 0.3 --test-pattern --loopback-port 0
wait "$last_pid"
check "--allow-second runs, in a log of its own" matches "$(last_line "${log%.log}-2.log")" " bye$"
check "the first one's log is untouched" grep -q "listening on 127.0.0.1 port $first_port" "$log"

# SIGTERM ends the first one in order.
kill -TERM "$first"
wait "$first"
check "exit 0 on SIGTERM" test $? -eq 0
check "closing then bye on SIGTERM" equals "$(tail -n 2 "$log" | cut -c14- | tr '\n' '|')" "closing|bye|"

finish_tests
