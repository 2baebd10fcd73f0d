#!/usr/bin/env bash
# The Windows program when the session ends or an installer's Restart Manager closes it: it
# agrees to end, keeps running when the session goes on after all, and otherwise closes as
# the close box closes it, "bye" last, exit 0.
#   end_session_win32_test.sh PROGRAM.exe qv-window-state.exe tools/wine-run.sh
set -u -o pipefail
exe=$1 probe=$2 wine_run=$3
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
probe() { "$wine_run" "$probe" "$@" | tr -d '\r'; }
log=$work/session.log
port=$(free_port)

start_listening "$port" "$log" 60 "$wine_run" "$exe" --loopback-port "$port" --quit-after 60 --log "$(winpath "$log")"
check "window appears" probe wait window found 30

# Asked, then told that the session goes on: nothing closes.
check "the window agrees to a session's end" equals "$(probe end-session 0)" "query=1"
check "a session that goes on leaves the window" matches "$(probe state)" '^window=found '
check "and nothing was closed" test "$(count_lines "$log" ' closing$')" -eq 0

# Asked, then told that it ends: the closing order of the close box.
check "the window agrees again" equals "$(probe end-session 1)" "query=1"
check "the window goes" probe wait window none 30
for ((i = 0; i < 300; i++)); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill "$program" 2>/dev/null  # still there after 30 s: the exit status below fails
wait "$program"
check "exit 0 after the session's end" test $? -eq 0
closing=$(tr -d '\r' <"$log" | grep -n ' closing$' | cut -d: -f1)
bye=$(tr -d '\r' <"$log" | grep -n ' bye$' | cut -d: -f1)
check "closing logged once" test "$(count_lines "$log" ' closing$')" -eq 1
check "bye logged once" test "$(count_lines "$log" ' bye$')" -eq 1
check "closing before bye" test -n "$closing" -a -n "$bye" -a "${closing:-0}" -lt "${bye:-0}"
check "bye is the last line" matches "$(last_line "$log")" ' bye$'

finish_tests
