#!/usr/bin/env bash
# The Windows program's whole video path under Wine: Wine has no H.264 encoder, so a Wine
# prefix of this test's own gets the tests' lossless encoder DLL registered (regsvr32), the
# program finds it through its ordinary encoder search, and the reference client's recording
# must decode to exactly the pattern's pixels.
set -u
exe=$1 receiver=$2 checker=$3 wine_run=$4 dll=$5
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
own_wine_prefix "$work/prefix"
end_prefix() {
  end_started
  end_wine_prefix
  # wine-run.sh starts an Xvfb for the prefix when the caller gave no display.
  if [ -f "$QV_WINE_PREFIX.xvfb" ]; then kill "$(cut -d' ' -f1 "$QV_WINE_PREFIX.xvfb")" 2>/dev/null; fi
  rm -rf "$work"
}
trap end_prefix EXIT
port=$(free_port)

register_test_encoder "$wine_run" "$dll" "$work/regsvr32.out"

start_listening "$port" "$work/link.log" 20 "$wine_run" "$exe" --test-pattern --loopback-port "$port" --encoder sw \
  --stats --quit-after 20 --log "$(winpath "$work/link.log")"

# Connected before the pattern's first frame (at least a second after start), so that the
# recording begins with the encoder's first IDR picture.
receive "$work/receiver.out" "$wine_run" "$receiver" "127.0.0.1:$port" --seconds 4 \
  --video "$(winpath "$work/video.h264")" --audio "$(winpath "$work/audio.wav")" \
  --timestamps "$(winpath "$work/timestamps.txt")"

# Wine's MFTEnumEx gives registered transforms no friendly name, so the name is empty here.
check "the software search found the test encoder" grep -q "encoder: using .*(sync, 1920x1080)" "$work/link.log"
check "no search failed" bash -c "! grep -q 'no H.264 encoder' '$work/link.log'"
kill "$program" 2>/dev/null
tr -d '\r' <"$work/timestamps.txt" >"$work/ts.txt"
python3 "$checker" --log "$work/link.log" --timestamps "$work/ts.txt" --audio "$work/audio.wav" \
  --video "$work/video.h264" --exact
check "the recording is the pattern, picture and sound" test $? -eq 0

finish_tests
