#!/usr/bin/env bash
# End to end on Linux: a PulseAudio server of the test's own plays a tone into its default
# sink while the program runs with the screen as the source; the reference client's WAV must
# hold that tone, and the log the capture's start.
#   sound_stream_linux_test.sh quorven-link quorven-receiver
set -u
exe=$1 receiver=$2
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run HOME=$work
mkdir -p "$XDG_RUNTIME_DIR/pulse"
port=$(free_port)

# An X server of our own for the screen source.
start_xvfb "$work" 640x480x24

# The sound server, with one null sink as the default output.
start_pulse "$work" qv_speakers

# Ten seconds of a 440 Hz tone at half scale, left and right alike.
python3 - "$work/tone.raw" <<'PY'
import math, struct, sys
with open(sys.argv[1], "wb") as f:
    f.write(b"".join(struct.pack("<ff", v, v) for v in
                     (0.5 * math.sin(2 * math.pi * 440 * i / 48000) for i in range(48000 * 10))))
PY
start_bg pacat --playback --raw --format=float32le --rate=48000 --channels=2 --device=qv_speakers "$work/tone.raw"

start_listening "$port" "$work/link.log" 10 "$exe" --loopback-port "$port" --encoder sw --stats --log "$work/link.log"

receive "$work/receiver.out" "$receiver" "127.0.0.1:$port" --seconds 3 --audio "$work/audio.wav"

stop_program "$program" "$work/link.log"
check "the terminal's meters moved with the tone" grep -q "stats: sound left=0.50 right=0.50$" "$work/link.log"
check "the sound capture started" grep -q "audio: loopback 48 kHz stereo float, converted by PulseAudio (48000 Hz, 2 ch)" "$work/link.log"

python3 "$(dirname "$0")/check_tone.py" "$work/audio.wav" --same-channels
check "the receiver's WAV holds the tone the PC played" test $? -eq 0

finish_tests
