#!/usr/bin/env bash
# The Linux program's announcement through a real avahi-daemon, in a network namespace with
# only loopback and a system bus of the test's own: what avahi-browse and the reference
# receiver see while the program runs and after it ends, a name with a space and non-ASCII
# letters, a collision, a daemon restart, a missing daemon and a missing bus, and the
# loopback test mode with and without --advertise.
#   announce_avahi_test.sh quorven-link quorven-receiver
set -u
exe=$1 receiver=$2
here=$(dirname "$0")
source "$here/test_lib.sh"
source "$here/avahi_env.sh"
work=$(mktemp -d)
trap 'end_started; avahi_end; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR"

wait_line() {  # wait_line FILE TEXT SECONDS
  local end=$((SECONDS + $3))
  while [ $SECONDS -le $end ]; do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# The TXT record's strings as a raw multicast DNS query sees them: their count, then each.
txt_strings() { in_netns python3 "$here/mdns_txt.py" "$1" _qvorex._tcp | tr '\n' ' '; }
# The port avahi-browse resolves for an instance; its parsable output escapes the name
# (a space is \032, each byte of a non-ASCII letter \ddd).
browse_port() {
  in_netns timeout 10 avahi-browse -rtp _qvorex._tcp 2>/dev/null |
    want=$1 awk -F';' '$1 == "=" && $4 == ENVIRON["want"] { print $9; exit }'
}
# Starts the program inside the namespace; the pid is the program's (ip netns exec execs it).
start_program() {  # start_program LOG options...
  local log=$1
  shift
  start_bg ip netns exec "$netns" "$exe" --allow-second --test-pattern --encoder sw --log "$log" "$@"
}
# SIGTERM ends the program in order; its exit status says whether it did (and, in the
# sanitizer build, whether it leaked).
end_program() { kill "$1" 2>/dev/null; wait "$1"; }

avahi_start "$work" || { echo "FAILED: no private avahi-daemon"; exit 1; }

name='Studio Ångström PC'
escaped='Studio\032\195\133ngstr\195\182m\032PC'

# Announced under --name with the bound port, seen by avahi-browse and by the receiver.
start_program "$work/a.log" --name "$name" >"$work/a.out" 2>&1
first=$last_pid
check "announced" wait_line "$work/a.log" "DNS-SD: announced;" 10
check "the terminal says under which name the phone lists it" grep -qF "(TESSIVO lists this PC as “$name”)" "$work/a.out"
check "register line names the instance, host and port" grep -qF \
  "DNS-SD: announcing $name._qvorex._tcp.local at $(hostname).local port 52790 (on the network)" "$work/a.log"
check "avahi-browse sees the name with the bound port" equals "$(browse_port "$escaped")" 52790
# A TXT record of no strings is not allowed (RFC 6763 section 6.1) and iPhones drop an answer
# that carries one: the record must hold a single empty string.
check "the TXT record is one empty string, not none" equals "$(txt_strings "$name")" "1 b'' "
in_netns timeout 20 "$receiver" --browse >"$work/list" 2>&1
check "receiver --browse lists it" grep -qF "$name	$(hostname).local	52790" "$work/list"
# Whether the stream that follows keeps every rule is the pattern tests' concern.
in_netns timeout 20 "$receiver" --browse "$name" --seconds 1 >"$work/connect" 2>&1
check "receiver --browse NAME finds it" grep -qF "found $name at $(hostname).local port 52790" "$work/connect"
check "and connects to its address" grep -qF "connected to 127.0.0.1 port 52790" "$work/connect"
check "and is greeted by that PC" grep -qF "info: {\"name\":\"$name\"" "$work/connect"
check "the program saw the phone" grep -q "phone connected from 127.0.0.1" "$work/a.log"
in_netns timeout 20 "$receiver" --browse --seconds 0.5 >"$work/first" 2>&1
check "receiver --browse with run options takes the first found" grep -qF "info: {\"name\":\"$name\"" "$work/first"
in_netns timeout 20 "$receiver" --browse Nobody --seconds 0.5 >"$work/nobody" 2>&1
check "an unknown NAME is an error (exit 2)" test $? -eq 2
check "and said" grep -qF "no PC is announced as Nobody" "$work/nobody"

# A second PC with the same name takes Avahi's alternative name; both are listed.
start_program "$work/b.log" --name "$name"
second=$last_pid
check "the collision is logged" wait_line "$work/b.log" \
  "avahi: the name \"$name\" is taken on the network; announcing as \"$name #2\"" 10
check "the second is announced" wait_line "$work/b.log" "DNS-SD: announced;" 10
check "avahi-browse sees the alternative name" test -n "$(browse_port "$escaped"'\032\0352')"
# The phone lists the PC by the name it browses and shows the one in Info: one name.
in_netns timeout 20 "$receiver" --browse "$name #2" --seconds 0.5 >"$work/second" 2>&1
check "the second greets a phone with the name the network lists" grep -qF "info: {\"name\":\"$name #2\"" \
  "$work/second"
check "the second ends with 0" end_program "$second"

# A name longer than one DNS label (63 bytes) is announced cut, and the cut is logged; the
# phone hears the cut name in Info, the one it lists.
long="Studio-$(printf 'x%.0s' $(seq 70))"
cut=${long:0:63}
start_program "$work/long.log" --name "$long"
long_pid=$last_pid
check "the long name is announced" wait_line "$work/long.log" "DNS-SD: announced;" 10
check "the cut is logged" grep -qF "DNS-SD: the name \"$long\" is longer than the 63 bytes a network name may have; announcing \"$cut\"" "$work/long.log"
check "avahi-browse sees the cut name" test -n "$(browse_port "$cut")"
check "the cut one has the empty TXT string too" equals "$(txt_strings "$cut")" "1 b'' "
in_netns timeout 20 "$receiver" --browse "$cut" --seconds 0.5 >"$work/cut" 2>&1
check "the cut one greets a phone with the cut name" grep -qF "info: {\"name\":\"$cut\"" "$work/cut"
check "the long one ends with 0" end_program "$long_pid"

# A daemon restart: the program registers again once the daemon is back.
avahi_daemon_stop
check "the loss is logged" wait_line "$work/a.log" "avahi: the Avahi daemon went away" 10
avahi_daemon_start || echo "FAILED: the daemon did not come back"
check "announced again" wait_line "$work/a.log" 'avahi: announced as "Studio Ångström PC"' 10
check "seen again after the restart" equals "$(browse_port "$escaped")" 52790
check "two announcements in the first log" equals "$(grep -c 'avahi: announced as' "$work/a.log")" 2

# Once the program has ended the instance is gone.
check "the first ends with 0" end_program "$first"
check "the program ended in order" equals "$(tail -n 1 "$work/a.log" | cut -c14-)" bye
# The daemon's cache keeps a withdrawn record for a second after its goodbye.
gone() {
  for _ in 1 2 3 4 5; do
    [ -z "$(browse_port "$1")" ] && return 0
    sleep 0.5
  done
  return 1
}
check "gone after the end" gone "$escaped"

# The loopback test mode: nothing announced without --advertise; with it, on loopback.
start_program "$work/c.log" --loopback-port 47001 --name Quiet --quit-after 1
wait "$last_pid"
check "no DNS-SD call without --advertise" equals "$(grep -c 'DNS-SD\|avahi:' "$work/c.log")" 0
start_program "$work/d.log" --loopback-port 47002 --advertise --name Loop
loop=$last_pid
check "--advertise announces in the loopback test" wait_line "$work/d.log" "DNS-SD: announced;" 10
check "its log line says loopback test" grep -qF "DNS-SD: announcing Loop._qvorex._tcp.local at $(hostname).local port 47002 (loopback only, for tests)" "$work/d.log"
check "seen on loopback with its port" equals "$(browse_port Loop)" 47002
check "the loopback one ends with 0" end_program "$loop"

# No daemon: one clear line and a failed status, and the link still works by address; the
# daemon starting later is picked up.
avahi_daemon_stop
start_program "$work/e.log" --name Later
later=$last_pid
check "a missing daemon is said once" wait_line "$work/e.log" "avahi: no Avahi daemon is running" 5
check "and only once" equals "$(grep -c 'no Avahi daemon' "$work/e.log")" 1
check "the failure is said in words, with its code (-AVAHI_ERR_NO_DAEMON)" grep -qF \
  "could not be announced: Avahi: Daemon not running (code 26)" "$work/e.log"
in_netns timeout 20 "$receiver" 127.0.0.1 --seconds 1 >"$work/direct" 2>&1
check "a phone still connects by address" grep -qF 'info: {"name":"Later"' "$work/direct"
avahi_daemon_start || echo "FAILED: the daemon did not start"
check "announced once the daemon runs" wait_line "$work/e.log" "DNS-SD: announced;" 10
check "the late one ends with 0" end_program "$later"

# No system bus at all: the program says so and runs on.
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-such-bus start_program "$work/f.log" --name Nobus --quit-after 1 \
  >"$work/f.out" 2>&1
wait "$last_pid"
check "a missing bus is said" grep -q "avahi: cannot reach the system bus" "$work/f.log"
check "the terminal gives the port a phone connects to" grep -qF "port 52790" "$work/f.out"
check "and lists the PC under no name, as nothing lists it" bash -c '! grep -q "TESSIVO lists" "$1"' _ "$work/f.out"
check "and the program ends in order" equals "$(tail -n 1 "$work/f.log" | cut -c14-)" bye

if [ "$failed" -ne 0 ]; then
  for f in "$work"/*.log "$work"/*.out "$work"/list "$work"/connect "$work"/direct; do
    echo "--- $f"
    grep -v "encoder:\|pattern:" "$f"
  done
fi
finish_tests
