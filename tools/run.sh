#!/usr/bin/env bash
# Installs what is missing, builds the Linux program and runs it. Without arguments it runs
# with --console (every log line on the terminal) until Ctrl+C; arguments replace that.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh
[ -f build/linux/build.ninja ] || cmake --preset linux >/dev/null
cmake --build --preset linux --target quorven-link quorven-receiver >/dev/null
[ $# -gt 0 ] || set -- --console
exec build/linux/quorven-link "$@"
