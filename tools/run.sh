#!/usr/bin/env bash
# Installs what building and running need (not what the tests add), builds the optimised
# Linux program with debug information (preset linux-release: build/linux-release/
# quorven-link and quorven-receiver) and runs it. Without arguments it runs with --console
# (every log line on the terminal) until Ctrl+C; arguments replace that.
set -eu
cd "$(dirname "$0")/.."
# What installing and building print goes to standard error: standard output is the program's.
tools/install-deps.sh >&2
[ -f build/linux-release/build.ninja ] || cmake --preset linux-release >/dev/null
cmake --build --preset linux-release >&2
[ $# -gt 0 ] || set -- --console
exec build/linux-release/quorven-link "$@"
