#!/usr/bin/env bash
# The announcement under Wine, whose dnsapi.dll lacks the DNS-SD functions (as Windows before
# 1809 does): the program starts anyway, says why nothing is announced, logs the refused
# registration, and a phone that connects by address is served. The receiver's --browse
# says the same of its own lookup.
#   announce_win32_test.sh quorven-link.exe quorven-receiver.exe wine-run.sh
set -u
exe=$1 receiver=$2 wine_run=$3
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
port=$(free_port)
log=$work/link.log

start_bg "$wine_run" "$exe" --test-pattern --loopback-port "$port" --advertise --name "Studio PC" \
  --quit-after 8 --log "$(winpath "$log")"
program=$last_pid
for _ in $(seq 400); do grep -q "could not be announced" "$log" 2>/dev/null && break; sleep 0.05; done
check "the missing API is said" grep -q "DNS-SD: this Windows has no DnsServiceRegister (Windows 10 1809 or newer is needed)" "$log"
check "the registration line shows the failure code" line_re "$log" \
  "DNS-SD: Studio PC\._qvorex\._tcp\.local at [^ ]+\.local port $port \(loopback only, for tests\) could not be announced: Windows 10 version 1809 or newer is needed \(code 12[67]\)"

timeout 60 "$wine_run" "$receiver" "127.0.0.1:$port" --seconds 2 >"$work/receiver.out" 2>&1
check "a phone connects by address" test $? -eq 0
check "the program served it" grep -q "phone connected from 127.0.0.1" "$log"

timeout 60 "$wine_run" "$receiver" --browse >"$work/browse.out" 2>&1
check "--browse fails with exit 2" test $? -eq 2
check "--browse says why" grep -q "cannot browse the network: this Windows has no DnsServiceBrowse" "$work/browse.out"

wait "$program"
check "the program ends in order" matches "$(last_line "$log")" " bye$"
[ "$failed" -eq 0 ] || { cat "$log"; cat "$work/browse.out"; }
finish_tests
