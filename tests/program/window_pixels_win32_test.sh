#!/usr/bin/env bash
# Screenshots of the Windows program's window under Wine at 96, 120 and 144 DPI, checked
# pixel by pixel against the design (check_window_pixels.py): in pattern mode (the meters
# move, the source has no problem) without a phone, with the reference receiver as the
# phone, and during its test take. The shots stay in OUT_DIR, named by DPI and state.
#   window_pixels_win32_test.sh PROGRAM.exe qv-window-state.exe quorven-receiver.exe
#       tools/wine-run.sh check_window_pixels.py Righteous.ttf OUT_DIR [DPI...]
set -u -o pipefail
exe=$1 probe_exe=$2 receiver=$3 wine_run=$4 checker=$5 font=$6 out=$7
shift 7
dpis=("$@")
[ ${#dpis[@]} -gt 0 ] || dpis=(96 120 144)
source "$(dirname "$0")/test_lib.sh"
cache=${XDG_CACHE_HOME:-$HOME/.cache}
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT
mkdir -p "$out"
probe() { "$wine_run" "$probe_exe" "$@" | tr -d '\r'; }
field() { [[ " $1 " =~ \ $2=([^ ]*)\  ]] && echo "${BASH_REMATCH[1]}"; }
# The X display the prefix's programs draw on: the caller's, or the one wine-run.sh keeps.
display_of_prefix() {
  if [ -n "${DISPLAY:-}" ] && xset -display "$DISPLAY" q >/dev/null 2>&1; then
    echo "$DISPLAY"
  else
    cut -d' ' -f2 "$QV_WINE_PREFIX.xvfb"
  fi
}
# shot NAME: the client area, from the X screen, into OUT_DIR/window-DPI-NAME.png.
shot() {
  local file=$out/window-$dpi-$1.png
  DISPLAY=$display import -window root -crop "${size}+${ox}+${oy}" +repage "$file" && echo "$file"
}
pixels() { python3 "$checker" "$@" --dpi "$dpi"; }
# shot_until NAME SECONDS CHECKS...: photographs the window until the shot passes the checks
# (the window paints a state some time after the program reaches it, later on a busy
# machine) or the time is up; then the last shot's failures are printed.
shot_until() {
  local name=$1 deadline=$((SECONDS + $2)) f failures
  shift 2
  while :; do
    f=$(shot "$name") || return 1
    failures=$(pixels "$f" "$@") && return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.3
  done
  echo "$failures"
  return 1
}

for dpi in "${dpis[@]}"; do
  export QV_WINE_DPI=$dpi QV_WINE_PREFIX=$cache/quorven-wine-paint-$dpi
  port=$((40000 + RANDOM % 20000))
  log=$work/pixels-$dpi.log
  start_bg "$wine_run" "$exe" --loopback-port "$port" --advertise --test-pattern --test-take 5 --quit-after 180 \
    --log "$(winpath "$log")"
  app=$last_pid
  if ! check "window appears at $dpi DPI" probe wait window found 40; then
    kill "$app" 2>/dev/null
    continue
  fi
  display=$(display_of_prefix)
  state=$(probe state)
  size=$(field "$state" client)
  origin=$(field "$state" origin)
  ox=${origin%,*} oy=${origin#*,}
  check "client area is 440 x 540 DIP at $dpi DPI ($size)" equals "$size" "$(((440 * dpi + 48) / 96))x$(((540 * dpi + 48) / 96))"
  # The title as the embedded face draws it, and as a substitute would if the font were lost.
  embedded=$(probe title-ink "$dpi" "$(winpath "$font")")
  substitute=$(probe title-ink "$dpi")
  check "embedded face measured ($embedded)" matches "$embedded" '^[0-9]+x[0-9]+\(Righteous\)$'
  check "substitute face measured ($substitute)" matches "$substitute" '^[0-9]+x[0-9]+\('
  # Wine has no DNS-SD: once the announcement is tried, its failure shows in red until a
  # phone connects.
  wait_line "$log" 'listening on' 10
  # A taken port makes the program listen on one the system chooses: connect to that one.
  listening=$(tr -d '\r' <"$log" | grep -m 1 -o 'listening on 127.0.0.1 port [0-9]*')
  port=${listening##* }
  check "program listens at $dpi DPI" test -n "$port"
  check "the announcement is tried at $dpi DPI" wait_line "$log" 'could not be announced' 10
  alone=red
  title=(--title-ink "${embedded%%x*}" --title-substitute "${substitute%%x*}")

  check "$dpi DPI without a phone: $alone dot, disabled button, moving meters, title face" \
    shot_until nophone 20 --dot "$alone" --button disabled "${title[@]}"

  start_bg "$wine_run" "$receiver" "127.0.0.1:$port" --seconds 11 >"$work/receiver-$dpi.txt" 2>&1
  phone=$last_pid
  if ! check "phone connects at $dpi DPI" probe wait take_enabled 1 20; then
    cat "$work/receiver-$dpi.txt"
  fi
  check "$dpi DPI with a phone: green dot, orange button" \
    shot_until phone 10 --dot green --button idle "${title[@]}"

  check "test take starts at $dpi DPI" wait_line "$log" ' phone take started$' 10
  check "$dpi DPI recording: red button" shot_until recording 10 --dot green --button recording
  first=$out/window-$dpi-recording.png
  # The phone reports the take's length once a second: the button then shows a later time
  # while still recording.
  check "$dpi DPI recording: the take's time counts" \
    shot_until recording-later 10 --dot green --button recording --differs "$first"

  wait "$phone"
  check "receiver ends cleanly at $dpi DPI" test $? -eq 0
  check "take button disabled after the phone goes at $dpi DPI" probe wait take_enabled 0 20
  check "$dpi DPI after the phone: $alone dot again" shot_until after-phone 10 --dot "$alone" --button disabled
  # The painter logs any text it has to cut: in none of these states, the failed announcement's
  # cause included, is a text cut at this DPI.
  check "no text of the window is cut at $dpi DPI" bash -c "! grep -a 'a text is cut' '$log'"
  probe close >/dev/null
  wait "$app"
  check "program exits 0 at $dpi DPI" test $? -eq 0
done

finish_tests
