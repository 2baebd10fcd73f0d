#!/usr/bin/env bash
# The Linux program's --help and --version: their texts, exit 0, no log, and an answer even
# while another instance runs. The options table is one file, shown by --help and the README.
#   help_linux_test.sh PROGRAM options_table.md README.md base/version.h
set -u
exe=$1 table=$2 readme=$3 version_header=$4
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR"
version=$(sed -n 's/.*kVersionText = "\([^"]*\)".*/\1/p' "$version_header")
check "version text found in $version_header" matches "$version" '^[0-9]+\.[0-9]+\.[0-9]+$'

{ printf 'Usage: quorven-link [OPTION]...\n\n'; cat "$table"; } >"$work/expected-help"
timeout 10 "$exe" --help >"$work/help" 2>"$work/help-err"
check "--help exits 0" test $? -eq 0
check "--help prints the options table" cmp -s "$work/help" "$work/expected-help"
check "--help writes nothing to standard error" test ! -s "$work/help-err"
timeout 10 "$exe" --version >"$work/version" 2>&1
check "--version exits 0" test $? -eq 0
check "--version prints the version" equals "$(cat "$work/version")" "QUORVEN Link $version"
check "neither writes a log" test ! -e "$XDG_STATE_HOME/quorven-link/link.log"

# The README shows the same table, whole.
table_text=$(cat "$table")
readme_text=$(cat "$readme")
check "the README holds the options table of --help" eval '[[ "$readme_text" == *"$table_text"* ]]'
check "the table lists --help" grep -q '^| `--help` |' "$table"

# Beside a running instance, which would make an ordinary second start exit in silence.
start_bg "$exe" --quit-after 20 --log "$work/first.log"
first=$last_pid
for _ in $(seq 200); do grep -q starting "$work/first.log" 2>/dev/null && break; sleep 0.05; done
check "first instance started" grep -q starting "$work/first.log"
timeout 10 "$exe" --help >"$work/help-second" 2>&1
check "--help beside a running instance exits 0" test $? -eq 0
check "--help beside a running instance prints the table" cmp -s "$work/help-second" "$work/expected-help"
timeout 10 "$exe" --version >"$work/version-second" 2>&1
check "--version beside a running instance" equals "$(cat "$work/version-second")" "QUORVEN Link $version"
kill "$first" 2>/dev/null
wait "$first" 2>/dev/null
finish_tests
