#!/usr/bin/env bash
# Storms and garbage against the Windows program under Wine (fewer cycles than on Linux:
# Wine's sockets are slower). Wine has no H.264 encoder, so the phones are checked for Info
# and clock replies, not pictures; the stalled-phone bound is the link tests' (a stream of
# sound alone takes minutes to fill it).
#   soak_win32_test.sh PROGRAM.exe qv-window-state.exe link_soak.py tools/wine-run.sh CYCLES
set -u
exe=$1 probe=$2 soak=$3 wine_run=$4 cycles=$5
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
port=$(free_port)

start_listening "$port" "$work/link.log" 20 \
  "$wine_run" "$exe" --test-pattern --loopback-port "$port" --quit-after 280 --log "$(winpath "$work/link.log")"

timeout 200 python3 "$soak" --port "$port" --log "$work/link.log" --states link --no-video --cycles "$cycles" --garbage
check "every soak check passed" test $? -eq 0

# The window closes as usual after the storm (the quit timer is only a backstop).
check "the program still runs" test -d "/proc/$program"
"$wine_run" "$probe" close >/dev/null
wait "$program"
check "the program ends with exit 0" test $? -eq 0
finish_tests
