#!/usr/bin/env bash
# Runs a command beside a PulseAudio server of its own (one null sink as the default output,
# its own runtime folder), which Wine's audio driver uses for the Windows build's sound.
#   with_sound_server.sh COMMAND...
set -u
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR/pulse"
socket=$XDG_RUNTIME_DIR/pulse/native
export PULSE_SERVER=unix:$socket
HOME=$work pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
  -L "module-null-sink sink_name=qv_speakers rate=48000 channels=2" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" >"$work/pulse.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
"$@"
