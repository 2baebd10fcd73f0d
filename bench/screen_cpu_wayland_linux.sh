#!/usr/bin/env bash
# Process CPU of the whole Linux program sending a 1920x1080 screen to the reference receiver,
# through the screencast portal and PipeWire (a headless Wayland desktop of its own,
# tests/video/wayland/wayland_stack.sh) beside X11 (an Xvfb of its own) in the same run: a
# still screen, and the whole screen repainted 30 times a second. The encoder runs in both
# (libx264), so the difference between the two is the capture's.
#   bench/screen_cpu_wayland_linux.sh build/bench/quorven-link build/bench/quorven-receiver [SECONDS]
set -u
exe=$(realpath "$1") receiver=$(realpath "$2") seconds=${3:-10}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/video/wayland/wayland_stack.sh"
work=$(mktemp -d /tmp/qv-screen-cpu.XXXXXX)
chmod 711 "$work"
shim=$work/qv_screencopy_dmabuf_shim.so
cc -shared -fPIC -O2 -o "$shim" "$here/../tests/video/wayland/screencopy_dmabuf_shim.c" -ldl || exit 1
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid"; wayland_stack_stop; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

wayland_stack_start "$work/stack" "$shim" || exit 1
wayland_env=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_SESSION_TYPE=wayland)
mkfifo "$work/xfd"
exec 4<>"$work/xfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>&4 </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 number <&4
x11_env=(DISPLAY=":$number" XDG_SESSION_TYPE=x11 WAYLAND_DISPLAY=)

calc() { awk "BEGIN { printf \"%.6f\", ($*) }"; }
holds() { awk "BEGIN { exit !($*) }"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

paint() {  # paint DEVICE N: the whole screen in the Nth of two colours
  local colour=$([ $(($2 % 2)) -eq 0 ] && echo 336699 || echo 996633)
  if [ "$1" = x11 ]; then
    env "${x11_env[@]}" xsetroot -solid "#$colour"
  else
    wayland_paint "$colour"
  fi
}

measure() {  # measure DEVICE still|moving
  local device=$1 mode=$2 port log pid receiver_pid start end t0 t1 i=0 next
  port=$(free_port)
  log=$work/$device-$mode.log
  local -a device_env
  if [ "$device" = x11 ]; then device_env=("${x11_env[@]}"); else device_env=("${wayland_env[@]}"); fi
  paint "$device" 0
  env "${device_env[@]}" "$exe" --allow-second --loopback-port "$port" --encoder sw --log "$log" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q "port $port" "$log" 2>/dev/null && break; sleep 0.05; done
  "$receiver" "127.0.0.1:$port" --seconds $((seconds + 3)) >"$log.receiver" 2>&1 &
  receiver_pid=$!
  # The first frame after connecting: repaint until one came.
  for _ in $(seq 20); do paint "$device" 1; sleep 0.15; grep -q "encoder: using" "$log" && break; done
  sleep 1
  t0=$(cpu_ticks "$pid")
  start=$(date +%s.%N)
  end=$(calc "$start + $seconds")
  if [ "$mode" = moving ]; then
    next=$start
    while holds "$(date +%s.%N) < $end"; do
      paint "$device" "$i"
      i=$((i + 1))
      next=$(calc "$next + 1 / 30")
      local wait
      wait=$(calc "$next - $(date +%s.%N)")
      holds "$wait > 0" && sleep "$wait"
    done
  else
    sleep "$seconds"
  fi
  t1=$(cpu_ticks "$pid")
  local wall
  wall=$(calc "$(date +%s.%N) - $start")
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
  wait "$receiver_pid" 2>/dev/null
  local frames
  frames=$(grep -o "^total: frames [0-9]*" "$log.receiver" | grep -o "[0-9]*$")
  printf "%-8s %-7s process CPU %6.2f%% of one core, %5.1f frames/s received (%.1f paints/s)\n" "$device" "$mode" \
    "$(calc "100 * ($t1 - $t0) / $ticks / $wall")" "$(calc "${frames:-0} / ($seconds + 3)")" "$(calc "$i / $wall")"
}

for mode in still moving; do
  measure x11 "$mode"
  measure wayland "$mode"
done
