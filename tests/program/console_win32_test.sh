#!/usr/bin/env bash
# "--console" in the windowed Windows program under Wine. Started from a console without
# standard handles, as Windows starts a windowed program from a terminal, the log's lines
# must appear in that console; a redirected standard output must keep getting them.
#   console_win32_test.sh quorven-link.exe qv-console-probe.exe wine-run.sh
set -u
exe=$1 probe=$2 wine_run=$3
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT

timeout 120 "$wine_run" "$probe" 60 "$exe" --console --allow-second --test-pattern --loopback-port 0 \
  --quit-after 1 --log "$(winpath "$work/console.log")" >"$work/screen.txt" 2>&1
check "the probe saw the program end" test $? -eq 0
check "the first line reaches the console" grep -q "^QUORVEN Link for Windows 1\.0\.0 starting$" "$work/screen.txt"
check "the last line reaches the console" grep -q "^bye$" "$work/screen.txt"
check "the file has its lines too" wait_line "$work/console.log" "bye" 5
# Without "--console" the console stays empty.
timeout 120 "$wine_run" "$probe" 60 "$exe" --allow-second --test-pattern --loopback-port 0 --quit-after 1 \
  --log "$(winpath "$work/quiet.log")" >"$work/quiet.txt" 2>&1
check "no console lines without --console" equals "$(grep -c 'starting\|bye' "$work/quiet.txt")" 0

# Standard output redirected to a file: the lines go there, not to a console.
timeout 120 "$wine_run" "$exe" --console --allow-second --test-pattern --loopback-port 0 --quit-after 1 \
  --log "$(winpath "$work/redirected.log")" >"$work/stdout.txt" 2>/dev/null
check "a redirected standard output keeps the lines" grep -q "bye" "$work/stdout.txt"

[ "$failed" -eq 0 ] || { echo "--- console"; cat "$work/screen.txt"; echo "--- stdout"; cat "$work/stdout.txt"; }
finish_tests
