#!/usr/bin/env bash
# The Linux front-end with the reference receiver as the phone, on an X server of its own:
# the test take, the stats line, the hotkey grabbed on the root window (and refused to a
# second instance), a "display" command in pattern mode, and the closing order.
#   window_linux_test.sh quorven-link quorven-receiver
set -u
exe=$1 receiver=$2
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR"
port=$((40000 + RANDOM % 20000))

start_xvfb "$work" 1280x800x24

log=$work/take.log
start_bg "$exe" --loopback-port "$port" --test-take 1 --stats --quit-after 60 --log "$log"
app=$last_pid
check "listening" wait_line "$log" "listening on 127.0.0.1 port $port" 10
check "source announced" wait_line "$log" 'window: source is display 1, Main display (1280x800)$' 5

# A second instance cannot have the hotkey.
"$exe" --allow-second --loopback-port 0 --quit-after 1 --log "$work/second.log"
check "taken hotkey logged by the second instance" grep -q ' hotkey Ctrl+Alt+R is taken by another app$' "$work/second.log"
check "first instance holds it" test "$(count_lines "$log" 'hotkey Ctrl+Alt+R is taken')" -eq 0

# The phone stays long enough for the test take (3 s and 4 s after it connects) and the
# hotkey's take after it, however slowly a busy machine gets there.
"$receiver" "127.0.0.1:$port" --seconds 12 >"$work/phone.txt" 2>&1 &
phone=$!
started_pids+=("$phone")
check "phone connection printed" wait_line "$log" 'window: phone connected' 10
check "the test take reaches the phone" wait_count "$work/phone.txt" 'command: {"cmd":"toggleRecord"}' 2 15
xdotool key ctrl+alt+r
check "hotkey starts a take on the phone" wait_count "$work/phone.txt" 'command: {"cmd":"toggleRecord"}' 3 5
wait "$phone"
check "phone gone printed" wait_line "$log" 'window: phone gone$' 10
kill -TERM "$app"
wait "$app"
check "program exit 0" test $? -eq 0

connected=$(line_ms "$log" 'phone connected from 127.0.0.1')
check "test take started 3 s after the connection" on_time "$(line_ms "$log" 'test take: toggleRecord' 1)" "$connected" 3000
check "test take stopped 4 s after the connection" on_time "$(line_ms "$log" 'test take: toggleRecord' 2)" "$connected" 4000
check "two test-take toggles" test "$(count_lines "$log" ' test take: toggleRecord$')" -eq 2
check "the phone saw three toggles" test "$(count_lines "$work/phone.txt" 'command: {"cmd":"toggleRecord"}')" -eq 3
check "takes printed" test "$(count_lines "$log" ' phone take started$')" -eq 2
check "stats line each second" test "$(count_lines "$log" ' stats: phone=[01] videoOut=[0-9]* sent=[0-9]* skipped=[0-9]* audioPackets=[0-9]* target=[0-9.]*Mbit/s queueAge=[0-9.]* encoder=')" -ge 8
check "closing then bye" equals "$(tail -n 2 "$log" | cut -c14- | tr '\n' '|')" "closing|bye|"

# Pattern mode: a "display" command from the phone turns the pattern off.
log=$work/display.log
start_bg "$exe" --loopback-port "$port" --test-pattern --quit-after 30 --log "$log"
app=$last_pid
check "pattern source printed" wait_line "$log" 'window: source is the sync test pattern$' 10
"$receiver" "127.0.0.1:$port" --display 1 --seconds 2 >"$work/phone2.txt" 2>&1
check "display command switches to the screen" wait_line "$log" 'window: source is display 1, ' 5
kill -TERM "$app"
wait "$app"
check "pattern run ends with bye" equals "$(tail -n 1 "$log" | cut -c14-)" "bye"

finish_tests
