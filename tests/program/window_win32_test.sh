#!/usr/bin/env bash
# The Windows program's window under Wine, driven from another process (qv-window-state) with
# the reference receiver as the phone: the take button follows the phone, the test take, the
# stats line, a "display" command in pattern mode, the hotkey, and the closing order.
#   window_win32_test.sh PROGRAM.exe qv-window-state.exe quorven-receiver.exe tools/wine-run.sh
set -u -o pipefail  # a probe piped through tr keeps its own exit status
exe=$1 probe=$2 receiver=$3 wine_run=$4
source "$(dirname "$0")/test_lib.sh"
# A prefix of this test's own: the single-instance mutex and FindWindowW are per prefix, so
# another program run in the shared prefix would otherwise meet this one.
export QV_WINE_PREFIX=${QV_WINE_WINDOW_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quorven-wine-window}
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
probe() { "$wine_run" "$probe" "$@" | tr -d '\r'; }
state_has() { [[ " $(probe state) " == *" $1"* ]]; }
port=$((40000 + RANDOM % 20000))

# 1. Screen mode, a test take of 1 s, stats, and the phone.
log=$work/take.log
start_bg "$wine_run" "$exe" --loopback-port "$port" --test-take 1 --stats --quit-after 60 --log "$(winpath "$log")"
app=$last_pid
check "window appears" probe wait window found 30
check "take button disabled without a phone" state_has "take_enabled=0"
check "sound box ticked, pattern box not" state_has "sound_checked=1 pattern_checked=0 picker_enabled=1"
check "control texts" state_has "sound_text=Send this PC's sound| pattern_text=Sync test pattern instead of the screen (flash + click)| take_text=START TAKE ON THE PHONE|"
check "picker lists the display" state_has "picker_selection=0"
check "picker label" matches "$(probe state)" 'picker_item=Main display \([0-9]+x[0-9]+\)\|'

# The phone stays long enough for the test take (3 s and 4 s after it connects) and the
# hotkey's take after it, however slowly a busy machine gets there.
start_bg "$wine_run" "$receiver" "127.0.0.1:$port" --seconds 14
phone=$last_pid
check "take button enabled once a phone is connected" probe wait take_enabled 1 20
check "the test take ends on the phone" wait_line "$log" ' phone take stopped$' 20
check "hotkey sent" probe hotkey
check "hotkey reaches the window: a third toggleRecord starts a take" wait_count "$log" ' phone take started$' 2 10
wait "$phone"
check "take button disabled after the phone goes" probe wait take_enabled 0 20
check "stats lines for ten seconds" wait_count "$log" ' stats: ' 10 20
probe close >/dev/null
wait "$app"
check "program exit 0" test $? -eq 0

connected=$(line_ms "$log" 'phone connected from 127.0.0.1')
first=$(line_ms "$log" 'test take: toggleRecord' 1)
second=$(line_ms "$log" 'test take: toggleRecord' 2)
check "phone connection logged" test "$connected" -ge 0
check "test take started 3 s after the connection" on_time "$first" "$connected" 3000
check "test take stopped 4 s after the connection" on_time "$second" "$connected" 4000
check "exactly two test-take toggles" test "$(count_lines "$log" ' test take: toggleRecord$')" -eq 2
check "the phone's take was reported" test "$(count_lines "$log" ' phone take stopped$')" -ge 1
stats=$(count_lines "$log" ' stats: phone=[01] videoOut=[0-9]* sent=[0-9]* skipped=[0-9]* audioPackets=[0-9]* target=[0-9.]*Mbit/s queueAge=[0-9.]* encoder=.* source=.*$')
check "a stats line each second ($stats)" test "$stats" -ge 10
check "stats show the phone" test "$(count_lines "$log" ' stats: phone=1 ')" -ge 3
closing=$(tr -d '\r' <"$log" | grep -n ' closing$' | cut -d: -f1)
bye=$(tr -d '\r' <"$log" | grep -n ' bye$' | cut -d: -f1)
check "closing before bye" test -n "$closing" -a -n "$bye" -a "${closing:-0}" -lt "${bye:-0}"
check "bye is the last line" matches "$(last_line "$log")" ' bye$'

# 2. Pattern mode: a "display" command from the phone turns the pattern off.
log=$work/display.log
start_bg "$wine_run" "$exe" --loopback-port "$port" --test-pattern --quit-after 60 --log "$(winpath "$log")"
app=$last_pid
check "pattern window appears" probe wait window found 30
check "pattern box ticked and picker disabled" state_has "pattern_checked=1 picker_enabled=0"
start_bg "$wine_run" "$receiver" "127.0.0.1:$port" --display 1 --seconds 3
phone=$last_pid
check "display command unticks the pattern box" probe wait pattern_checked 0 20
check "and enables the picker" state_has "picker_enabled=1"
wait "$phone"
probe close >/dev/null
wait "$app"
check "pattern run ends with bye" matches "$(last_line "$log")" ' bye$'

finish_tests
