#!/usr/bin/env bash
# The Linux program streaming to one phone for a long time: every sample interval the
# program's memory (RSS), CPU time, descriptors and threads are written down; at the end
# the phone must still be connected and served, memory must not have grown past its level
# after warm-up by more than a small margin, and descriptors and threads must be where they
# were after warm-up.
#   long_run_linux_test.sh EXE RECEIVER SECONDS SAMPLE_SECONDS screen|pattern [SAMPLES_FILE]
# screen: the program sends the screen of an Xvfb of the test's own, whose picture changes
# all the time; pattern: the sync test pattern.
set -u
exe=$1 receiver=$2 seconds=$3 interval=$4 source=$5 samples_out=${6:-}
source "$(dirname "$0")/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work XDG_STATE_HOME=$work/state
port=$(free_port)
samples=${samples_out:-$work/samples.txt}
: >"$samples"

source_option=--test-pattern
if [ "$source" = screen ]; then
  source_option=""
  start_xvfb "$work" 1280x720x24
  # A picture that changes every 100 ms: the root window's colour steps through a cycle.
  start_bg bash -c 'i=0; while :; do xsetroot -solid "#$(printf %02x%02x%02x $((i*7%256)) $((i*13%256)) $((i*29%256)))"; i=$((i+1)); sleep 0.1; done'
fi

start_listening "$port" "$work/link.log" 10 "$exe" $source_option --loopback-port "$port" --encoder sw --log "$work/link.log"

# The phone: reads everything and pings, for the whole run and a little more.
start_bg "$receiver" "127.0.0.1:$port" --seconds $((seconds + 30)) --keyframe-every 10 >"$work/receiver.out" 2>&1
phone=$last_pid

sample() {  # time rss_kib cpu_seconds fds threads
  local stat rss fds threads ticks
  [ -d /proc/$program ] || { echo "gone"; return; }
  rss=$(awk '/^VmRSS:/ {print $2}' /proc/$program/status)
  threads=$(ls /proc/$program/task | wc -l)
  fds=$(ls /proc/$program/fd | wc -l)
  stat=$(sed 's/.*) //' /proc/$program/stat)
  ticks=$(echo "$stat" | awk '{print $12 + $13}')
  echo "$(date -u +%H:%M:%S) $rss $(awk -v t="$ticks" -v h="$(getconf CLK_TCK)" 'BEGIN {printf "%.2f", t / h}') $fds $threads"
}

echo "# time rss_kib cpu_s fds threads" >>"$samples"
elapsed=0
while [ "$elapsed" -lt "$seconds" ]; do
  sleep "$interval"
  elapsed=$((elapsed + interval))
  sample >>"$samples"
done
cat "$samples"

alive() { [ -d /proc/$1 ]; }
check "the program still runs" alive "$program"
check "the phone is still connected" alive "$phone"
check "the phone never lost its link" bash -c "! grep -q 'phone disconnected' '$work/link.log'"
# The sample a quarter into the run is the level after warm-up; the last must be near it.
count=$(grep -vc '^#' "$samples")
first=$(grep -v '^#' "$samples" | sed -n "$(((count + 3) / 4))p")
last=$(grep -v '^#' "$samples" | tail -n 1)
read -r _ rss0 _ fds0 threads0 <<<"$first"
read -r _ rss1 _ fds1 threads1 <<<"$last"
check "memory stays flat ($rss0 KiB -> $rss1 KiB)" test "$rss1" -le $((rss0 + rss0 / 10 + 8192))
check "descriptors stay ($fds0 -> $fds1)" test "$fds1" -eq "$fds0"
check "threads stay ($threads0 -> $threads1)" test "$threads1" -eq "$threads0"

stop_program "$program" "$work/link.log"
wait "$phone"
# At least one frame a second on average: the stream went on to the end.
frames=$(sed -n 's/^total: frames \([0-9]*\).*/\1/p' "$work/receiver.out")
check "the phone received pictures all along (${frames:-no} frames)" test "${frames:-0}" -ge "$seconds"
grep -q "the stream broke a rule" "$work/receiver.out" && check "the stream kept its rules" false
tail -n 3 "$work/receiver.out"
finish_tests
