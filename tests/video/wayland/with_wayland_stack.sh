#!/usr/bin/env bash
# Runs a command on a headless Wayland desktop of its own (wayland_stack.sh), then ends it.
#   with_wayland_stack.sh SHIM COMMAND...
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wayland_stack.sh"
shim=$1
shift
work=$(mktemp -d /tmp/qv-wayland.XXXXXX)
trap 'wayland_stack_stop; rm -rf "$work"' EXIT
if ! wayland_stack_start "$work" "$shim"; then
  tail -n 5 "$work"/*.log >&2
  exit 1
fi
"$@"
