#!/usr/bin/env bash
# The PC's timestamps, frame rate and draw-to-arrival time on a 1920x1080 X screen of its own,
# still and busy, beside an ffmpeg x11grab + libx264 zerolatency pipeline over TCP on the same
# screen in the same run. The machine's load moves the figures: compare within one run, and
# repeat. The probe comes from any build (preset bench or linux makes it).
#   bench/timing_bench.sh QUORVEN_LINK QV_TIMING_PROBE [WxH]
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../tests/program/timing_linux_test.sh" "$1" "$2" "$here/../tests/program/timing_rig.py" \
  "${3:-1920x1080}" bench
