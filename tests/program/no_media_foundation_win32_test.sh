#!/usr/bin/env bash
# The Windows program on a Windows without Media Foundation (an N edition before the Media
# Feature Pack), with Wine's mfplat.dll turned off: it starts, runs and closes as usual, and
# its encoder status says what to install.
set -u
exe=$1 wine_run=$2
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
time_re='^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '

QV_WINE_DLLS="mfplat=d" "$wine_run" "$exe" --quit-after 2.5 --stats --log "$(winpath "$work/link.log")"
check "exit 0 without Media Foundation" test $? -eq 0
check "the log was written" test -f "$work/link.log"
if [ -f "$work/link.log" ]; then
  check "the missing library is logged, with the system's error" \
    grep -q "encoder: Media Foundation is missing (error 126); the Media Feature Pack installs it" "$work/link.log"
  check "the status says what to install" grep -q \
    "encoder=no Media Foundation: install the Media Feature Pack (Settings > Apps > Optional features) source=" \
    "$work/link.log"
  check "the run ends with bye" matches "$(last_line "$work/link.log")" "$time_re"'bye$'
fi

finish_tests
