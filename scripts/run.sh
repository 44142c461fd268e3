#!/usr/bin/env bash
# Starts the Scoffler from its word folder, copying the shipped word lists there on first use.
# Without a display it starts a virtual one (Xvfb) with a tray host (trayer) and runs there.
# Ctrl+C ends it quietly with status 0, and whatever it started goes with it.
set -euo pipefail
build=${1:-build/dev}
src=$(cd "$(dirname "$0")/.." && pwd)
words="${XDG_DATA_HOME:-$HOME/.local/share}/scoffler"
program="$src/$build/shell/scoffler"

mkdir -p "$words"
if ! ls "$words"/*.isl >/dev/null 2>&1; then
  cp "$src"/data/*.isl "$words"/
  echo "Copied the shipped word lists to $words"
fi

# On a terminal the program runs as a job of its own in the foreground, so Ctrl+C reaches it
# alone, not make (which would report "Error 130") and not this script; the program ends on it
# as on "&Close", with status 0.
[ -t 0 ] && set -m
run_program() { "$program" --word-folder "$words"; }

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  run_program
  exit $?
fi

# No display: a virtual one, a tray host on it, and the program in the foreground.
pids=()
runtime=
stop() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "$runtime" ] || rm -rf "$runtime"
}
trap stop EXIT
trap 'exit 0' INT
trap 'exit 143' TERM

displayfd=$(mktemp -u "${TMPDIR:-/tmp}/scoffler-display.XXXXXX")
mkfifo "$displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$displayfd" 2>/dev/null &
pids+=($!)
read -r -t 10 number <"$displayfd" || { rm -f "$displayfd"; echo "error: the virtual display did not start" >&2; exit 1; }
rm -f "$displayfd"
export DISPLAY=":$number"
# No session bus on the virtual display: Qt then embeds the icon in trayer's XEmbed tray.
export DBUS_SESSION_BUS_ADDRESS=disabled:
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/scoffler-runtime.XXXXXX")
  export XDG_RUNTIME_DIR=$runtime
fi
trayer --edge top --align right --widthtype request --height 24 --SetDockType false --transparent false \
  >/dev/null 2>&1 &
pids+=($!)

"$program" --word-folder "$words" &
scoffler=$!
cat <<MSG
No display found, so the Scoffler runs on a virtual display, DISPLAY=$DISPLAY (Xvfb, with trayer as
its tray). Nothing shows on this screen; look at it with a VNC server or screenshot tool on $DISPLAY,
e.g.  DISPLAY=$DISPLAY import -window root scoffler.png
Stop it with Ctrl+C here (or: kill $scoffler). The display and the tray stop with it.
MSG
# Into the foreground, where Ctrl+C reaches it, when there is a terminal.
if [[ $- == *m* ]]; then
  fg %% >/dev/null
else
  wait "$scoffler"
fi
