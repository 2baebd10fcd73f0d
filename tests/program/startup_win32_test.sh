#!/usr/bin/env bash
# The Windows program's start-up under Wine: the log at its default path, single instance,
# "--allow-second" (with a log of its own), the client size at 96 and 144 DPI, and the screen
# source Wine leaves it (no desktop duplication, so GDI).
set -u
exe=$1 probe=$2 wine_run=$3
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
prefix=${QV_WINE_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quorven-wine-96}
time_re='^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '

# The default log path under the local application-data folder.
"$wine_run" "$exe" --quit-after 0.5
check "exit 0 after --quit-after" test $? -eq 0
log=$(find "$prefix/drive_c/users" -path '*/AppData/Local/QUORVEN Link/link.log' | head -n 1)
check "log at the default path" test -n "$log"
if [ -n "$log" ]; then
  check "first line" matches "$(first_line "$log")" "$time_re"'QUORVEN Link for Windows 1\.0\.0 starting$'
  check "last line is bye" matches "$(last_line "$log")" "$time_re"'bye$'
  check "lines end with CR LF" grep -q $'bye\r$' "$log"
  # Wine's prefix reports Windows 10 build 18362, on which the exclusion would black the
  # window out: it is left off, in one line, and never tried.
  check "exclude-from-capture is left off before build 19041" grep -q \
    "window: exclude-from-capture left off on Windows build 18362 (before 19041 it shows the window as a black box)" "$log"
  check "and not tried" equals "$(grep -c 'exclude-from-capture' "$log")" 1
  # The address line names the addresses the system has up, loopback and link-local left out
  # (Wine's adapters are the host's).
  host_addresses=$(ip -4 -o addr show up | awk '$2 != "lo" {sub(/\/.*/, "", $4); print $4}' | grep -v '^169\.254\.' | sort -u | tr '\n' ' ')
  shown=$(tr -d '\r' <"$log" | sed -n 's/.* window: A phone can also connect to \(.*\), port 52790$/\1/p' | sed 's/, / /g; s/ or / /' |
    tr ' ' '\n' | sort -u | tr '\n' ' ')
  check "the address line names the host's addresses ($host_addresses)" equals "$shown" "$host_addresses"
  # Wine's SetProcessInformation does not know the power-throttling class.
  check "the timer opt-out's refusal is one line" equals "$(grep -c 'timer: keeping the timer resolution of a hidden window failed (error ' "$log")" 1
fi

# A second start brings the first to the front and exits 0 without logging.
start_bg "$wine_run" "$exe" --quit-after 8 --stats --log "$(winpath "$work/first.log")"
first=$last_pid
check "first window appears" "$wine_run" "$probe" wait 1 20
check "client area 440 x 540 at 96 DPI" equals "$("$wine_run" "$probe" client | tr -d '\r')" "440 540"
timeout 30 "$wine_run" "$exe" --log "$(winpath "$work/second.log")" 2>"$work/second.txt"
check "second start exits 0" test $? -eq 0
check "second start opens no log" test ! -e "$work/second.log"
check "second start says so" grep -q "^QUORVEN Link is already running; its window is brought to the front\." "$work/second.txt"
check "one window remains" equals "$("$wine_run" "$probe" count | tr -d '\r')" "1"

# "--allow-second" runs a second one beside it, which writes a log of its own.
[ -n "$log" ] && rm -f "${log%.log}-2.log"
start_bg "$wine_run" "$exe" --allow-second --quit-after 4
check "two windows with --allow-second" "$wine_run" "$probe" wait 2 20
wait "$last_pid"
check "the second one's log is link-2.log" matches "$(last_line "${log%.log}-2.log")" "$time_re"'bye$'

wait "$first"
check "first ends with bye" matches "$(last_line "$work/first.log")" "$time_re"'bye$'
check "duplication is refused by Wine" grep -q "screen: desktop duplication could not start (DuplicateOutput1 0x80004001)" "$work/first.log"
check "the screen is captured by GDI" grep -q "screen: using GDI capture" "$work/first.log"
check "the stats line names GDI" grep -q "source=GDI" "$work/first.log"

# At 144 DPI (a prefix of its own) the client area is 660 x 810.
export QV_WINE_DPI=144
unset QV_WINE_PREFIX
start_bg "$wine_run" "$exe" --quit-after 30 --log "$(winpath "$work/dpi.log")"
dpi_pid=$last_pid
check "window appears at 144 DPI" "$wine_run" "$probe" wait 1 60
check "client area 660 x 810 at 144 DPI" equals "$("$wine_run" "$probe" client | tr -d '\r')" "660 810"
"$wine_run" "$probe" count >/dev/null  # keeps the prefix's server busy until here
kill "$dpi_pid" 2>/dev/null
QV_WINE_DPI=144 bash -c 'WINEPREFIX=${XDG_CACHE_HOME:-$HOME/.cache}/quorven-wine-144 /usr/lib/wine/wineserver -k' 2>/dev/null

finish_tests
