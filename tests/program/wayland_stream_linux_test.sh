#!/usr/bin/env bash
# End to end on a headless Wayland desktop of the test's own (tests/video/wayland/
# wayland_stack.sh): the program captures through the screencast portal and PipeWire, asks the
# desktop once and keeps the token for the next start, goes on with sound and the link when
# the desktop refuses, and records the PC's sound from pipewire-pulse.
#   wayland_stream_linux_test.sh quorven-link quorven-receiver SHIM
set -u
exe=$1 receiver=$2 shim=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/test_lib.sh"
source "$here/../video/wayland/wayland_stack.sh"
work=$(mktemp -d /tmp/qv-wayland-program.XXXXXX)
chmod 711 "$work"  # the compositor's user must reach its folder inside
trap 'end_started; wayland_stack_stop; rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
if ! wayland_stack_start "$work/stack" "$shim"; then
  tail -n 5 "$work"/stack/*.log
  exit 1
fi
token=$XDG_STATE_HOME/quorven-link/screencast-token
questions() { wc -l <"$QV_STACK_DIR/chooser.log" 2>/dev/null || echo 0; }

# A null sink as the default output of pipewire-pulse, playing a 440 Hz tone at half scale.
pactl load-module module-null-sink sink_name=qv_speakers rate=48000 channels=2 >/dev/null
pactl set-default-sink qv_speakers
python3 - "$work/tone.raw" <<'PY'
import math, struct, sys
with open(sys.argv[1], "wb") as f:
    f.write(b"".join(struct.pack("<ff", v, v) for v in
                     (0.5 * math.sin(2 * math.pi * 440 * i / 48000) for i in range(48000 * 40))))
PY
start_bg pacat --playback --raw --format=float32le --rate=48000 --channels=2 --device=qv_speakers "$work/tone.raw"

check_tone() { python3 "$here/check_tone.py" "$1" --allow-gaps >/dev/null; }  # check_tone WAV

check_colour() {  # check_colour H264 RRGGBB: a picture shows the colour (H.264 is lossy)
  ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgb24 "$1.rgb" </dev/null &&
    python3 - "$1.rgb" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
size = 1920 * 1080 * 3
want = bytes.fromhex(sys.argv[2])
def shows(frame):
    for x, y in ((960, 540), (10, 10), (1900, 1070)):
        got = frame[(y * 1920 + x) * 3:(y * 1920 + x) * 3 + 3]
        if any(abs(a - b) > 6 for a, b in zip(got, want)):
            return False
    return True
# Between two background colours the compositor shows its own grey for a moment, and that
# is captured too: one picture of the colour is what counts.
frames = [data[i:i + size] for i in range(0, len(data) - size + 1, size)]
if not any(shows(f) for f in frames):
    sys.exit("none of %d pictures shows %s" % (len(frames), want.hex()))
PY
}

run_program() {  # run_program NAME: the program with a receiver for 3 s
  local name=$1 port
  port=$(free_port)
  start_listening "$port" "$work/$name.log" 10 "$exe" --loopback-port "$port" --encoder sw --stats \
    --log "$work/$name.log"
  receive "$work/$name.out" "$receiver" "127.0.0.1:$port" --seconds 3 --video "$work/$name.h264" \
    --audio "$work/$name.wav"
  stop_program "$program" "$work/$name.log"
}

# The first start: the desktop asks, the grant's token is kept, the picture and the sound
# arrive.
wayland_paint 2060a0
run_program first
check "the portal is chosen, with the reason" \
  grep -q "screen: capturing through the desktop portal and PipeWire: Wayland session (XDG_SESSION_TYPE=wayland)" \
  "$work/first.log"
check "the hotkey's absence is said" grep -q "window: Ctrl+Alt+R cannot be grabbed on a Wayland desktop" \
  "$work/first.log"
check "the picker shows the portal's output" grep -q "window: source is display 1, Main display (1920x1080)" \
  "$work/first.log"
check "the stats name the PipeWire source" grep -q "source=PipeWire$" "$work/first.log"
check "the desktop asked once" test "$(questions)" -eq 1
check "the token is kept, for the user alone" test "$(stat -c %a "$token" 2>/dev/null)" = 600
check "the picture shows the screen" check_colour "$work/first.h264" 2060a0
check "the sound comes from pipewire-pulse" check_tone "$work/first.wav"
check "the sound capture started" grep -q "audio: loopback 48 kHz stereo float" "$work/first.log"

# The second start restores the permission without a question. A new session sends only
# changes, so the screen changes while it runs.
(for i in $(seq 30); do wayland_paint "$([ $((i % 2)) -eq 0 ] && echo 40c020 || echo 40c021)"; sleep 0.3; done) &
painter=$!
started_pids+=("$painter")
run_program second
kill "$painter" 2>/dev/null
check "the kept permission is restored" grep -q "restoring the last permission" "$work/second.log"
check "without a new question" test "$(questions)" -eq 1
check "the picture arrives" check_colour "$work/second.h264" 40c020

# A refusal: the status says so, and the link and the sound go on.
rm -f "$token"
wayland_chooser_answer ""
run_program refused
check "the refusal is the status" grep -q "window: Screen sharing was not allowed on this desktop" \
  "$work/refused.log"
check "the desktop was asked" test "$(questions)" -eq 2
check "the sound goes on" check_tone "$work/refused.wav"

finish_tests
