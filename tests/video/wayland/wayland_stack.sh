# A headless Wayland desktop of the test's own, sourced by the tests that capture through the
# screencast portal: sway (headless, pixman, one 1920x1080 output) run as an unprivileged user,
# a private session bus, pipewire, wireplumber, pipewire-pulse, the permission store, the
# portal and its wlroots backend. Every daemon is started here with its PID recorded and
# ended by that PID.
#   wayland_stack_start DIR SHIM   (DIR's parents must be traversable by the compositor's user)
#                                  sets WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
#                                  SWAYSOCK, PULSE_SERVER, XDG_STATE_HOME and XDG_SESSION_TYPE
#   wayland_stack_stop             ends them in reverse order
#   wayland_paint RRGGBB           paints the whole output in one colour
#   wayland_chooser_answer NAME    what the next permission request answers: an output name, or
#                                  "" for a refusal; every request appends a line to
#                                  $QV_STACK_DIR/chooser.log
QV_STACK_PIDS=()
QV_SWAY_UID=65534

qv_stack_log() { echo "wayland stack: $*" >&2; }

qv_wait_for() {  # qv_wait_for SECONDS COMMAND...: true once the command succeeds
  local i
  for ((i = 0; i < $1 * 20; i++)); do
    "${@:2}" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

qv_stack_bg() {  # qv_stack_bg LOGNAME COMMAND...
  "${@:2}" >"$QV_STACK_DIR/$1.log" 2>&1 &
  QV_STACK_PIDS+=("$!")
}

qv_metadata_ready() { pw-cli ls Metadata 2>/dev/null | grep -q 'metadata.name = "default"'; }
qv_sway_ready() { swaymsg -t get_outputs 2>/dev/null | grep -q '"current_mode"'; }

wayland_stack_start() {
  local dir=$1 shim=$2
  export QV_STACK_DIR=$dir
  mkdir -p "$dir/run" "$dir/config/xdg-desktop-portal-wlr" "$dir/data" "$dir/state" "$dir/sway-run"
  chmod 755 "$dir"
  chown "$QV_SWAY_UID:$QV_SWAY_UID" "$dir/sway-run"
  chmod 700 "$dir/sway-run" "$dir/run"

  cat >"$dir/sway.conf" <<CONF
xwayland disable
output HEADLESS-1 resolution 1920x1080 position 0 0 bg #000000 solid_color
CONF
  chmod 644 "$dir/sway.conf"
  # The sway side's processes carry this marker, so that what sway started itself is found
  # and ended too (it is re-parented away from the test).
  setpriv --reuid=$QV_SWAY_UID --regid=$QV_SWAY_UID --clear-groups \
    env -i PATH="$PATH" HOME="$dir/sway-run" XDG_RUNTIME_DIR="$dir/sway-run" QV_STACK_MARK="$dir" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    XDG_CURRENT_DESKTOP=sway sway -c "$dir/sway.conf" >"$dir/sway.log" 2>&1 &
  QV_STACK_PIDS+=("$!")
  local socket
  for _ in $(seq 100); do
    socket=$(ls "$dir/sway-run"/sway-ipc.*.sock 2>/dev/null | head -n 1)
    [ -n "$socket" ] && [ -S "$dir/sway-run/wayland-1" ] && break
    sleep 0.05
  done
  export SWAYSOCK=$socket
  export WAYLAND_DISPLAY=$dir/sway-run/wayland-1
  qv_wait_for 10 qv_sway_ready || { qv_stack_log "sway did not start"; return 1; }

  export XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data
  export XDG_STATE_HOME=$dir/state XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
  # No service folders: nothing is started on demand behind the test's back (the document
  # portal would mount a FUSE file system).
  cat >"$dir/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/run/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  qv_stack_bg bus dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus
  qv_wait_for 10 test -S "$dir/run/bus" || { qv_stack_log "no session bus"; return 1; }

  qv_stack_bg pipewire pipewire
  qv_wait_for 10 test -S "$dir/run/pipewire-0" || { qv_stack_log "pipewire did not start"; return 1; }
  # Without a session manager the stream stays paused and no frame arrives.
  qv_stack_bg wireplumber wireplumber
  qv_wait_for 10 qv_metadata_ready || { qv_stack_log "wireplumber did not start"; return 1; }
  qv_stack_bg pipewire-pulse pipewire-pulse
  export PULSE_SERVER=unix:$dir/run/pulse/native
  qv_wait_for 10 test -S "$dir/run/pulse/native" || { qv_stack_log "pipewire-pulse did not start"; return 1; }
  qv_stack_bg permission-store /usr/libexec/xdg-permission-store --replace

  wayland_chooser_answer HEADLESS-1
  cat >"$dir/chooser.sh" <<CHOOSER
#!/bin/sh
echo request >>"$dir/chooser.log"
cat "$dir/chooser-answer"
CHOOSER
  chmod 755 "$dir/chooser.sh"
  cat >"$dir/config/xdg-desktop-portal-wlr/config" <<CONF
[screencast]
chooser_type=simple
chooser_cmd=$dir/chooser.sh
max_fps=60
CONF
  # 0.7 issues no restore token unless told to persist.
  XDPW_PERSIST_MODE=permanent LD_PRELOAD=$shim qv_stack_bg xdpw /usr/libexec/xdg-desktop-portal-wlr -l DEBUG
  qv_wait_for 10 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner org.freedesktop.impl.portal.desktop.wlr ||
    { qv_stack_log "the portal backend did not start"; return 1; }
  qv_stack_bg portal /usr/libexec/xdg-desktop-portal
  qv_wait_for 10 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner org.freedesktop.portal.Desktop ||
    { qv_stack_log "the portal did not start"; return 1; }
  return 0
}

qv_end_pid() {  # TERM, then KILL after 3 s; a zombie counts as ended
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 60; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ] && return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null
}

wayland_stack_stop() {
  local i pid
  for ((i = ${#QV_STACK_PIDS[@]} - 1; i >= 0; i--)); do
    qv_end_pid "${QV_STACK_PIDS[$i]}"
    wait "${QV_STACK_PIDS[$i]}" 2>/dev/null
  done
  QV_STACK_PIDS=()
  [ -n "${QV_STACK_DIR:-}" ] || return 0
  for pid in $(grep -lsazxF "QV_STACK_MARK=$QV_STACK_DIR" /proc/[0-9]*/environ | cut -d/ -f3); do
    qv_end_pid "$pid"
  done
}

wayland_paint() { swaymsg output HEADLESS-1 bg "#$1" solid_color >/dev/null; }

wayland_chooser_answer() { printf '%s' "$1" >"$QV_STACK_DIR/chooser-answer"; }
