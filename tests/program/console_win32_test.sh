#!/usr/bin/env bash
# "--console" in the windowed Windows program under Wine. Started from a console without
# standard handles, as Windows starts a windowed program from a terminal, the log's lines
# must appear in that console; a redirected standard output must keep getting them. Without
# "--console" the console still hears what the user must know (options ignored or replaced,
# a port that could not be had, a log that could not be written), and --help and --version
# answer there without starting the program.
#   console_win32_test.sh quorven-link.exe qv-console-probe.exe wine-run.sh options_table.md
set -u
exe=$1 probe=$2 wine_run=$3 table=$4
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

# --help and --version: their text on the console (rows of 80 columns: the long table rows
# wrap) or on a redirected standard output, exit 0, nothing started.
on_console() {  # on_console OUTPUT ARGS...: the console's text once the program has ended
  local out=$1
  shift
  timeout 120 "$wine_run" "$probe" 60 "$exe" "$@" >"$out" 2>&1
}
on_console "$work/help.txt" --help
check "--help ends at once (starts nothing)" test $? -eq 0
check "--help: the usage line on the console" grep -qxF "Usage: quorven-link.exe [OPTION]..." "$work/help.txt"
check "--help: the table's head on the console" grep -qxF "| option | value | effect | without it |" "$work/help.txt"
{ printf 'Usage: quorven-link.exe [OPTION]...\n\n'; cat "$table"; } >"$work/expected-help"
timeout 60 "$wine_run" "$exe" --help 2>/dev/null | tr -d '\r' >"$work/help-redirected.txt"
check "--help redirected: the whole table" cmp -s "$work/help-redirected.txt" "$work/expected-help"
on_console "$work/version.txt" --version
check "--version on the console" grep -qxF "QUORVEN Link 1.0.0" "$work/version.txt"

# Without "--console": what was ignored or replaced, once.
on_console "$work/notes.txt" --allow-second --test-pattern --loopback-port 70000 --bogus --quit-after 1 \
  --log "$(winpath "$work/notes.log")"
check "the port note on the console" equals "$(grep -c 'options: --loopback-port "70000" is outside 1-65535' "$work/notes.txt")" 1
check "the unknown option on the console" grep -qF 'options: "--bogus" is not an option of this program' "$work/notes.txt"
check "both in the log" equals "$(grep -c 'options: ' "$work/notes.log")" 2
check "the system chose the port, not 4464" grep -qE 'listening on 127\.0\.0\.1 port [0-9]+' "$work/notes.log"
check "never 4464" equals "$(grep -cE 'port 4464([^0-9]|$)' "$work/notes.log")" 0
check "the console says where a phone connects" grep -qE '^window: Loopback test: only this PC can connect, at 127\.0\.0\.1 port [0-9]+' "$work/notes.txt"

# A port that another program holds: tried again, then given up with its reason.
held=$(free_port)
check "another program holds a port" hold_port "$held" 60
holder=$last_pid
on_console "$work/held.txt" --allow-second --test-pattern --loopback-port "$held" --quit-after 1 \
  --log "$(winpath "$work/held.log")"
check "the console names the port and why" grep -qF "port $held could not be had: in use by another program (error 10048)" "$work/held.txt"
check "the log says which port is used instead" grep -qE "port $held could not be had: .*; listening on port [0-9]+ instead" "$work/held.log"
kill "$holder" 2>/dev/null

# A log that cannot be written: said, and the default one is used.
on_console "$work/nolog.txt" --allow-second --test-pattern --loopback-port 0 --quit-after 1 --log 'Z:\no such folder\x.log'
check "an unwritable --log is said on the console" grep -qF 'log: Z:\no such folder\x.log cannot be written (' "$work/nolog.txt"

[ "$failed" -eq 0 ] || { echo "--- console"; cat "$work/screen.txt"; echo "--- stdout"; cat "$work/stdout.txt"; }
finish_tests
