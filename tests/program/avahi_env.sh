# A private Avahi for the announcement tests: a network namespace with only loopback, a
# system D-Bus of its own and an avahi-daemon inside, all started here and ended by their
# pids. Nothing reaches a real interface. Sourced after test_lib.sh; needs root.
#   avahi_start WORKDIR   sets $netns and exports DBUS_SYSTEM_BUS_ADDRESS
#   avahi_daemon_start / avahi_daemon_stop   the daemon alone (for a restart)
#   in_netns command...   runs a command inside the namespace
#   avahi_end             ends everything (put it in the EXIT trap)
avahi_work=""
netns=""
bus_pid=""
avahi_pid=""

in_netns() { ip netns exec "$netns" "$@"; }

avahi_start() {
  avahi_work=$1/avahi
  # The bus drops to its own user, which must reach the socket's folder.
  mkdir -p "$avahi_work"
  chmod 755 "$1" "$avahi_work"
  netns=qv-avahi-$$
  ip netns add "$netns" || return 1
  ip -n "$netns" link set lo up || return 1
  bus_pid=$(dbus-daemon --system --fork --nopidfile --address="unix:path=$avahi_work/system_bus_socket" \
    --print-pid) || return 1
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$avahi_work/system_bus_socket"
  cat >"$avahi_work/avahi-daemon.conf" <<CONF
[server]
allow-interfaces=lo
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[publish]
publish-workstation=no
publish-hinfo=no
[wide-area]
enable-wide-area=no
CONF
  avahi_daemon_start
}

avahi_daemon_start() {
  # The daemon's pid file is machine-wide; a private /run/avahi-daemon (the namespace's own
  # mount namespace) lets it run beside another one.
  ip netns exec "$netns" sh -c 'mount -t tmpfs qv-avahi /run/avahi-daemon 2>/dev/null || mount -t tmpfs qv-avahi /run; exec avahi-daemon -f "$1" --no-chroot --no-rlimits' \
    sh "$avahi_work/avahi-daemon.conf" >"$avahi_work/daemon.log" 2>&1 &
  avahi_pid=$!
  started_pids+=("$avahi_pid")
  local state
  for _ in $(seq 100); do
    state=$(dbus-send --system --print-reply=literal --dest=org.freedesktop.Avahi / \
      org.freedesktop.Avahi.Server.GetState 2>/dev/null | tr -d ' ')
    [ "$state" = "int322" ] && return 0
    kill -0 "$avahi_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "avahi-daemon did not start:"; cat "$avahi_work/daemon.log"
  return 1
}

avahi_daemon_stop() {
  [ -n "$avahi_pid" ] || return 0
  kill "$avahi_pid" 2>/dev/null
  wait "$avahi_pid" 2>/dev/null
  avahi_pid=""
}

avahi_end() {
  avahi_daemon_stop
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$netns" ] && ip netns delete "$netns" 2>/dev/null
  bus_pid=""
  netns=""
}
