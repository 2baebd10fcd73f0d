#!/usr/bin/env bash
# End to end on Linux: flashes drawn and clicks played at measured instants on an X server and
# a sound server of the test's own; the program's picture and sound stamps, read back from the
# link as a phone reads them, must lie close to the truth on a still and on a busy screen, a
# busy screen must get its frames, and no flash or click may go missing. As the benchmark
# (bench/timing_bench.sh) it checks nothing, and then measures an ffmpeg x11grab + libx264
# pipeline on the same screen for comparison.
#   timing_linux_test.sh quorven-link qv-timing-probe timing_rig.py [WxH [test|bench]]
set -u
exe=$1 probe=$2 rig=$3 size=${4:-1280x720} mode=${5:-test}
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run HOME=$work
mkdir -p "$XDG_RUNTIME_DIR/pulse"
port=$(free_port)

start_xvfb "$work" "${size}x24"
xsetroot -solid black

start_pulse "$work" qv_speakers

start_listening "$port" "$work/link.log" 10 "$exe" --loopback-port "$port" --encoder sw --log "$work/link.log"

if [ "$mode" = bench ]; then
  python3 "$rig" link "$port" "$probe" "$work"
  check "the program's figures were measured" test $? -eq 0
  stop_program "$program" "$work/link.log"
  python3 "$rig" ffmpeg "$size" "$probe" "$work"
  check "the ffmpeg pipeline's figures were measured" test $? -eq 0
else
  python3 "$rig" link "$port" "$probe" "$work" --limits
  check "the stamps lie close to the truth, busy screens get their frames, nothing is missed" test $? -eq 0
  stop_program "$program" "$work/link.log"
fi
finish_tests
