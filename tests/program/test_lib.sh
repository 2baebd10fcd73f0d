# Shared helpers of the program tests: checks that count, processes ended by their pid, and the
# steps every end-to-end run takes (an X server, the program listening, the receiver, the stop).
# Windows logs end their lines with CR LF: the readers below drop the CR.
passed=0
failed=0
started_pids=()

check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

start_bg() {  # start_bg command...: runs in the background, remembers the pid in $last_pid
  "$@" &
  last_pid=$!
  started_pids+=("$last_pid")
}

end_started() {
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}

finish_tests() {
  end_started
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

first_line() { head -n 1 "$1" | tr -d '\r'; }
last_line() { tail -n 1 "$1" | tr -d '\r'; }
line_re() { [[ "$(tr -d '\r' <"$1")" =~ $2 ]]; }
matches() { [[ "$1" =~ $2 ]]; }
equals() { [ "$1" == "$2" ]; }

winpath() { echo "Z:${1//\//\\}"; }  # a Linux path as Wine's Z: drive names it

# A Wine prefix of the test's own ($QV_WINE_PREFIX), where the tests' encoder may be registered
# without reaching any other prefix. Its wine server is ended, and waited for, before the
# prefix's folder goes.
own_wine_prefix() {  # own_wine_prefix DIR
  export QV_WINE_PREFIX=$1
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
}
end_wine_prefix() {
  WINEPREFIX=$QV_WINE_PREFIX "$wineserver" -k 2>/dev/null
  WINEPREFIX=$QV_WINE_PREFIX "$wineserver" -w 2>/dev/null
}
register_test_encoder() {  # register_test_encoder WINE_RUN DLL OUTPUT
  QV_WINE_TIMEOUT=60 "$1" regsvr32 /s "$(winpath "$2")" >"$3" 2>&1
  check "regsvr32 registers the test encoder" test $? -eq 0
}

free_port() {  # a loopback port nobody holds right now
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

hold_port() {  # hold_port PORT SECONDS: another program listens on the loopback port; its pid in $last_pid
  start_bg python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(1); time.sleep(float(sys.argv[2]))' "$1" "$2"
  local i
  for ((i = 0; i < 50; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

wait_line() {  # wait_line FILE TEXT SECONDS: true once the file holds a line with the text
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    { tr -d '\r' <"$1"; } 2>/dev/null | grep -q -- "$2" && return 0
    sleep 0.1
  done
  return 1
}

count_lines() { tr -d '\r' <"$1" | grep -c -- "$2"; }

wait_count() {  # wait_count FILE TEXT N SECONDS: true once the file holds at least N lines with the text
  local i
  for ((i = 0; i < $4 * 10; i++)); do
    [ "$({ tr -d '\r' <"$1"; } 2>/dev/null | grep -c -- "$2")" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

# A time the program keeps, as its log shows it: not early, and late by at most what a busy
# machine's scheduler adds to a timer (a timer fires late, never early).
on_time() {  # on_time MS REFERENCE_MS AFTER_MS
  local d=$(($1 - $2))
  [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ "$d" -ge $(($3 - 300)) ] && [ "$d" -le $(($3 + 2000)) ]
}

line_ms() {  # line_ms LOG TEXT [N]: milliseconds of the day of the Nth line ending with the text
  local line
  line=$(tr -d '\r' <"$1" | grep -m "${3:-1}" -- " $2\$" | tail -n 1)
  [ -n "$line" ] || { echo -1; return; }
  local h=${line:0:2} m=${line:3:2} s=${line:6:2} ms=${line:9:3}
  echo $(((10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000 + 10#$ms))
}

start_xvfb() {  # start_xvfb DIR WxHxD: an X server of the test's own becomes $DISPLAY
  # The server writes its display number to a pipe, opened read-write so that opening it
  # waits for nobody.
  local number=
  mkfifo "$1/xfd"
  exec 4<>"$1/xfd"
  start_bg Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp -noreset 3>&4 </dev/null >/dev/null 2>&1
  read -r -t 20 number <&4
  exec 4>&-
  check "Xvfb started" test -n "$number"
  export DISPLAY=:${number:-0}
}

start_pulse() {  # start_pulse DIR SINK: a sound server of the test's own, SINK its default output
  # A null sink only, in $XDG_RUNTIME_DIR/pulse, so that nothing reaches a sound card and no
  # other session's server is touched; $PULSE_SERVER points at it.
  local socket=$XDG_RUNTIME_DIR/pulse/native
  export PULSE_SERVER=unix:$socket
  start_bg pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
    -L "module-null-sink sink_name=$2 rate=48000 channels=2" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" >"$1/pulse.log" 2>&1
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  check "the sound server answers" bash -c 'pactl info >/dev/null'
}

start_listening() {  # start_listening PORT LOG SECONDS command...: $program is its pid
  local port=$1 log=$2 seconds=$3
  shift 3
  start_bg "$@"
  program=$last_pid
  check "the link listens on the given port" wait_line "$log" "listening on 127.0.0.1 port $port" "$seconds"
}

receive() {  # receive OUTPUT command...: a receiver run that must end well within a minute
  local out=$1 status
  shift
  timeout 60 "$@" >"$out" 2>&1
  status=$?
  check "the receiver saw a well-formed stream" test $status -eq 0
  [ $status -eq 0 ] || tail -n 20 "$out"
}

stop_program() {  # stop_program PID LOG: SIGTERM, and the program says goodbye
  kill -TERM "$1"
  wait "$1"
  check "the program ends in order" grep -q "bye" "$2"
}
