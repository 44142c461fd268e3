#!/usr/bin/env bash
# Tries the Scoffler with a real desktop's tray, program first (as at a login: autostart and
# session restore start it before the panel). Not part of `make test`: the hosts are large and
# installed by hand, e.g.
#   apt-get install --no-install-recommends xfce4-panel xfconf lxqt-panel openbox plasma-desktop \
#     plasma-workspace kwin-x11 gnome-shell gnome-shell-extension-appindicator
# Usage: scripts/try-desktops.sh xfce|lxqt|plasma|gnome [SCOFFLER]
# On a virtual display and a private session bus it starts the program, then the host two
# seconds later, and takes a screenshot to $OUT (default ./try-desktops). It then waits, with the
# display and bus written to $OUT/env, so that clicks can be tried by hand:
#   . $OUT/env; xdotool mousemove X Y click 3; import -window root shot.png
# and ends, with everything it started and the bus, on Ctrl-C or `kill $(cat $OUT/pid)`.
set -euo pipefail
host=${1:?"usage: $0 xfce|lxqt|plasma|gnome [SCOFFLER]"}
program=$(realpath "${2:-build/dev/shell/scoffler}")
out=$(realpath -m "${OUT:-try-desktops}")
source_dir=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${TRY_DESKTOPS_BUS:-}" ]; then
  TRY_DESKTOPS_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 0' INT TERM
mkdir -p "$out" "$tmp/words" "$tmp/config" "$tmp/runtime" "$tmp/home"
chmod 700 "$tmp/runtime"

mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/displayfd" 2>"$out/xvfb.log" &
pids+=($!)
read -r -t 20 number <"$tmp/displayfd"
export DISPLAY=":$number" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" HOME="$tmp/home"
export XDG_DATA_HOME="$tmp/home/.local/share"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY SESSION_MANAGER

# Services the bus starts (xfconfd, dconf, at-spi) must use the same folders, not the real home.
dbus-update-activation-environment DISPLAY HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR XDG_DATA_HOME >/dev/null

cp "$source_dir"/data/*.isl "$tmp/words/"
# The theme icon where an install puts it, so hosts that load icons by name find it.
for size in 22 48; do
  mkdir -p "$tmp/share/icons/hicolor/${size}x${size}/apps"
  cp "$source_dir/shell/icons/png/$size.png" "$tmp/share/icons/hicolor/${size}x${size}/apps/scoffler.png"
done
export XDG_DATA_DIRS="$tmp/share:/usr/local/share:/usr/share"
dbus-update-activation-environment XDG_DATA_DIRS >/dev/null

echo $$ >"$out/pid"
{
  echo "export DISPLAY=$DISPLAY DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"
  echo "export XDG_CONFIG_HOME=$XDG_CONFIG_HOME XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR HOME=$HOME"
} >"$out/env"

start_program() {
  (cd "$tmp/words" && exec "$program") >"$out/scoffler.log" 2>&1 &
  pids+=($!)
}
# ORDER=tray-first starts the host first instead, as when the program is started by hand.
[ "${ORDER:-}" = tray-first ] || { start_program && sleep 2; }

case "$host" in
xfce)
  # The panel's default layout (with the notification area) without its first-start question.
  mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  cp /etc/xdg/xfce4/panel/default.xml "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"
  xfwm4 --compositor=off >"$out/wm.log" 2>&1 &
  pids+=($!)
  xfce4-panel >"$out/host.log" 2>&1 &
  ;;
lxqt)
  # Debian keeps the default panel (with the status notifier plugin) where lxqt-panel does not look.
  mkdir -p "$XDG_CONFIG_HOME/lxqt"
  cp /usr/share/lxqt/panel.conf "$XDG_CONFIG_HOME/lxqt/panel.conf"
  openbox >"$out/wm.log" 2>&1 &
  pids+=($!)
  lxqt-panel >"$out/host.log" 2>&1 &
  ;;
plasma)
  kwin_x11 >"$out/wm.log" 2>&1 &
  pids+=($!)
  # Plasma's watcher lives in kded; plasmashell is the host.
  kded5 >"$out/kded.log" 2>&1 &
  pids+=($!)
  plasmashell --no-respawn >"$out/host.log" 2>&1 &
  # Without ksmserver kded leaves its later modules alone; a session would load the watcher.
  sleep 10
  dbus-send --session --print-reply --dest=org.kde.kded5 /kded org.kde.kded5.loadModule \
    string:statusnotifierwatcher >/dev/null
  ;;
gnome)
  # The shell asks logind on the system bus; a private bus of that name answers "no logind"
  # instead of the shell failing to connect at all.
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$tmp/system_bus" \
    --nofork --nopidfile >"$out/system-bus.log" 2>&1 &
  pids+=($!)
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/system_bus"
  sleep 0.5
  # Debian's name for the AppIndicator extension (upstream: appindicatorsupport@rgcjonas.gmail.com).
  uuid=ubuntu-appindicators@ubuntu.com
  gsettings set org.gnome.shell enabled-extensions "['$uuid']"
  gsettings set org.gnome.shell disable-extension-version-validation true
  gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'
  gnome-shell --x11 --replace >"$out/host.log" 2>&1 &
  ;;
*)
  echo "unknown host $host" >&2
  exit 2
  ;;
esac
pids+=($!)
order=program-first
if [ "${ORDER:-}" = tray-first ]; then
  sleep "${WAIT:-8}"
  start_program
  order=tray-first
fi
sleep "${WAIT:-8}"
import -window root "$out/$host-$order.png"
echo "screenshot: $out/$host-$order.png; environment: $out/env"
if [ -z "${NO_HOLD:-}" ]; then
  while sleep 1; do :; done
fi
