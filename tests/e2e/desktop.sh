# What the desktop tests share, sourced by each: a scratch folder whose processes end with the
# script, bounded waits, and a virtual display with a tray host.

source "$(dirname "${BASH_SOURCE[0]}")/../support/tools.sh"

# A scratch folder $tmp; every process whose id is in pids ends with the script, then $tmp goes.
start_scratch() {
  tmp=$(mktemp -d)
  pids=()
  trap cleanup EXIT
}
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}

# Waits up to $1 tenths of a second for the command after it to succeed.
within() {
  local tenths=$1 i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The icon's window, in icon, once two looks 0.2 s apart agree: Qt may embed the icon once more as
# the tray settles. Needs $watch, the tray-watch tool.
stable_icon() {
  local first second
  first=$("$watch" wait scoffler 1000) && sleep 0.2 && second=$("$watch" wait scoffler 1000) &&
    [ "$first" = "$second" ] && icon=$first
}

# A right click on the icon window $1 until menu_open (the caller's test) holds. Under load the
# first click can come before the icon takes input and is lost; each click gets four seconds
# before the next, so a menu that opens late is not clicked shut.
open_icon_menu() {
  local try
  for try in 1 2 3; do
    xdotool mousemove --window "$1" 11 11 click 3
    within 40 menu_open && return 0
  done
  return 1
}

# Inside a session bus: the AT-SPI bus, the program in $tmp/words with Qt's accessibility on, and
# its Options window opened from the tray menu. Needs PROGRAM and WATCH; both processes end with
# the script.
open_options_for_atspi() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$tmp/atspi.log" 2>&1 &
  launcher=$!
  trap 'kill $launcher $scoffler 2>/dev/null || true' EXIT
  sleep 1
  (cd "$tmp/words" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$PROGRAM") >"$tmp/scoffler.log" 2>&1 &
  scoffler=$!
  icon_found() { icon=$("$WATCH" wait scoffler 1000); }
  within 100 icon_found || fail "the icon was not embedded: $(cat "$tmp/scoffler.log")"
  xdotool mousemove --window "$icon" 11 11 click 3
  sleep 0.5
  xdotool key Down Down Return
}

# A free virtual display (so parallel runs are safe) of E2E_SCREEN (default 1024x768x24), temporary
# settings and runtime folders, and an empty word folder $tmp/words.
start_display() {
  mkfifo "$tmp/displayfd"
  Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1024x768x24}" -nolisten tcp 3>"$tmp/displayfd" 2>"$tmp/xvfb.log" &
  pids+=($!)
  local number
  read -r -t 20 number <"$tmp/displayfd" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  export DISPLAY=":$number" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" HOME="$tmp/home"
  mkdir -p "$tmp/words" "$tmp/config" "$tmp/runtime" "$tmp/home"
  chmod 700 "$tmp/runtime"
}

# No session bus: Qt then takes the XEmbed tray, and no bus daemon outlives the test.
use_xembed_tray() { export DBUS_SESSION_BUS_ADDRESS=disabled:; }

# trayer as the XEmbed tray host.
start_tray() {
  trayer --edge top --align right --widthtype request --height 24 --SetDockType false --transparent false \
    >"$tmp/trayer.log" 2>&1 &
  pids+=($!)
}

# Small word lists of every kind in folder $1, CR LF ended as the program writes them.
write_word_lists() {
  printf 'man\r\nclown\r\n' >"$1/male.isl"
  printf 'woman\r\n' >"$1/female.isl"
  printf 'person\r\n' >"$1/herma.isl"
  printf 'clever\r\n' >"$1/smart.isl"
  printf 'daft\r\ndim\r\nwoolly\r\n' >"$1/stupid.isl"
  printf 'round\r\n' >"$1/fat.isl"
  printf 'lanky\r\n' >"$1/skinny.isl"
  printf 'neat\r\n' >"$1/good.isl"
  printf 'scruffy\r\nrumpled\r\n' >"$1/ugly.isl"
}

# The program's icon in a hicolor theme folder of its own, as an install puts it, found through
# XDG_DATA_DIRS.
install_theme_icon() {
  local size
  for size in 22 48; do
    mkdir -p "$tmp/share/icons/hicolor/${size}x${size}/apps"
    cp "$(dirname "${BASH_SOURCE[0]}")/../../shell/icons/png/$size.png" \
      "$tmp/share/icons/hicolor/${size}x${size}/apps/scoffler.png"
  done
  export XDG_DATA_DIRS="$tmp/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
}
