#!/usr/bin/env bash
# The receiver's exits as a user or a script meets them: --help is no mistake, a mistake names
# itself, and a run that connected but heard nothing (a stopped PC, or a port that another
# program holds) is no success. The PCs here are loopback listeners of the test's own.
#   receiver_exit_test.sh quorven-receiver
set -u
receiver=$1
source "$(dirname "$0")/../program/test_lib.sh"
work=$(mktemp -d)
trap 'end_started; rm -rf "$work"' EXIT

run() {  # run NAME args...: the receiver's output in $work/NAME.out, its exit in $status
  local name=$1
  shift
  timeout 30 "$receiver" "$@" >"$work/$name.out" 2>"$work/$name.err"
  status=$?
}

run help --help
check "--help ends well ($status)" test $status -eq 0
check "--help prints the usage on standard output" grep -q "^usage: quorven-receiver HOST" "$work/help.out"
check "--help lists --record" grep -q -- "--record FILE" "$work/help.out"

run bad 127.0.0.1 --frobnicate
check "an unknown option is a usage error ($status)" test $status -eq 64
check "the unknown option is named" grep -q "unknown option --frobnicate" "$work/bad.err"

run mp4 127.0.0.1 --record "$work/take.mp4"
check "a take file the sound cannot go in is refused before connecting ($status)" test $status -eq 64
check "the refusal says which files it writes" grep -q "writes .mkv (Matroska) or .mov" "$work/mp4.err"

run unwritable 127.0.0.1 --video "$work/no/such/folder/v.h264"
check "an output file that cannot be made is a usage error ($status)" test $status -eq 64
check "the file and the reason are named" grep -q "cannot write $work/no/such/folder/v.h264: No such file" \
  "$work/unwritable.err"

# PCs that say nothing: one accepts and stays silent, one sends its description only.
silent_pc() {  # silent_pc PORTFILE [INFO]: accepts one phone and keeps it for 5 s
  python3 - "$@" <<'PY' &
import socket, sys, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
open(sys.argv[1], "w").write(str(server.getsockname()[1]))
phone, _ = server.accept()
if len(sys.argv) > 2:
    info = sys.argv[2].encode()
    phone.sendall(bytes([1]) + len(info).to_bytes(4, "big") + info)
time.sleep(5)
PY
  started_pids+=($!)
}

for kind in silent described; do
  rm -f "$work/port"
  if [ $kind = silent ]; then silent_pc "$work/port"; else silent_pc "$work/port" '{"name":"PC","version":1}'; fi
  for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
  run $kind "127.0.0.1:$(cat "$work/port")" --seconds 1
  check "a $kind PC's run is no success ($status)" test $status -eq 4
  check "the $kind run says nothing came" grep -q "nothing came from the PC: no picture and no sound" "$work/$kind.err"
done
check "a PC that sent not even its description may be stopped, or not ours" \
  grep -qF "is the program stopped, or does another program hold its port?" "$work/silent.err"

finish_tests
