#!/usr/bin/env bash
# Pop-ups on two monitors, on one wide virtual screen split with RandR 1.5 monitors (which X
# also reports as Xinerama heads): the left monitor at 0, 0 and the primary one right of it and
# lower, with a corner of the screen on neither. The strip shows wholly on the monitor under the
# mouse pointer, on either, and on the primary one with the pointer in that corner; a click on the
# icon (in a tray on the left monitor) centres the insult box, which offers close and minimise,
# on the left monitor, and the About box comes up wholly on it. Screenshots go to OUTPUT_FOLDER.
#   monitors_e2e.sh SCOFFLER TRAY_WATCH OUTPUT_FOLDER
set -euo pipefail
program=$(realpath "$1") watch=$(realpath "$2") out=$(realpath "$3")

source "$(dirname "$0")/desktop.sh"
require_tools Xvfb trayer openbox xdotool xprop xwininfo xrandr xdpyinfo import
start_scratch
E2E_SCREEN=2560x1024x24 start_display
use_xembed_tray
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
# The window manager stays connected, so the server keeps the monitors (it resets when the last
# client leaves).
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
within 100 wm_up || fail "openbox did not start: $(cat "$tmp/openbox.log")"
left=(0 0 1280 800) right=(1280 224 1280 800)
xrandr --setmonitor L 1280/338x800/211+0+0 screen
xrandr --setmonitor '*R' 1280/338x800/211+1280+224 none
heads=$(xdpyinfo -ext XINERAMA | grep -c 'head #') || true
[ "$heads" -eq 2 ] || fail "the screen shows $heads Xinerama heads, not 2: $(xrandr --listmonitors)"
trayer --edge bottom --align left --widthtype request --height 24 --SetDockType false --transparent false \
  >"$tmp/trayer.log" 2>&1 &
pids+=($!)

words="$tmp/words"
write_word_lists "$words"
mkdir -p "$XDG_CONFIG_HOME/scoffler"
printf '[Config]\r\nPopups=1\r\n' >"$XDG_CONFIG_HOME/scoffler/Scoffler.ini"
xdotool mousemove 600 400
(cd "$words" && exec "$program") >"$tmp/scoffler.log" 2>&1 &
scoffler=$!
pids=("$scoffler" "${pids[@]}")

# The frame of window $1 (the window and the decoration the window manager gives it): x y w h.
frame() {
  local info x y w h extents l r t b
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
  w=$(awk '/Width:/ {print $NF}' <<<"$info")
  h=$(awk '/Height:/ {print $NF}' <<<"$info")
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '[0-9, ]*$' | tr -d ' ') || true
  IFS=, read -r l r t b <<<"${extents:-0,0,0,0}"
  echo "$((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))"
}
# Whether frame "$1" lies wholly in the monitor given as x y w h after it.
inside() {
  local fx fy fw fh
  read -r fx fy fw fh <<<"$1"
  ((fx >= $2 && fy >= $3 && fx + fw <= $2 + $4 && fy + fh <= $3 + $5))
}
# The visible strip: the "Insult" window one line high.
strip() {
  local window
  local height
  for window in $(xdotool search --onlyvisible --name '^Insult$' 2>/dev/null); do
    height=$(xwininfo -id "$window" 2>/dev/null | awk '/Height:/ {print $NF}')
    [ -n "$height" ] && [ "$height" -lt 40 ] && echo "$window" && return 0
  done
  return 1
}
strip_on() {
  local window
  window=$(strip) || return 1
  sleep 0.2 # the window manager frames it
  inside "$(frame "$window")" "$@" && return 0
  echo "the strip at $(frame "$window"), not within $*" >&2
  return 1
}
# The strip shows every second and hides at the next tick of its own 5-second timer; each step
# waits for a showing on another monitor than the one before.
for side in right left corner; do
  case $side in
  left) xdotool mousemove 600 400 && monitor=("${left[@]}") ;;
  right) xdotool mousemove 1900 600 && monitor=("${right[@]}") ;;
  corner) xdotool mousemove 300 950 && monitor=("${right[@]}") ;;
  esac
  within 100 strip_on "${monitor[@]}" || fail "no strip wholly on the monitor for the pointer $side: $(cat "$tmp/scoffler.log")"
  import -window root "$out/e2e-monitors-strip-$side.png"
done

# Again without pop-ups. A click on the icon: the insult box centred on the left monitor, the
# pointer's.
kill "$scoffler"
wait "$scoffler" 2>/dev/null || true
: >"$XDG_CONFIG_HOME/scoffler/Scoffler.ini"
(cd "$words" && exec "$program") >"$tmp/scoffler.log" 2>&1 &
scoffler=$!
pids=("$scoffler" "${pids[@]}")
within 100 stable_icon || fail "the icon was not embedded in the tray: $(cat "$tmp/scoffler.log")"
find_box() {
  local window height
  for window in $(xdotool search --onlyvisible --name '^Insult$' 2>/dev/null); do
    height=$(xwininfo -id "$window" 2>/dev/null | awk '/Height:/ {print $NF}')
    [ "${height:-0}" -gt 40 ] && box=$window && return 0
  done
  return 1
}
# Under load the first click can come before the icon takes input and is lost.
for try in 1 2 3; do
  xdotool mousemove --window "$icon" 11 11 click 1 2>/dev/null || within 100 stable_icon || true
  within 40 find_box && break
done
find_box || fail "no insult box after a click on the icon: $(kill -0 "$scoffler" || echo ended) $(cat "$tmp/scoffler.log")"
sleep 0.3
read -r bx by bw bh <<<"$(frame "$box")"
inside "$bx $by $bw $bh" "${left[@]}" || fail "the insult box at $bx $by ${bw}x$bh is not wholly on the left monitor"
centre_x=$((bx + bw / 2)) centre_y=$((by + bh / 2))
((centre_x > 640 - 40 && centre_x < 640 + 40 && centre_y > 400 - 40 && centre_y < 400 + 40)) ||
  fail "the insult box is centred at $centre_x,$centre_y, not on the left monitor's centre 640,400"
import -window root "$out/e2e-monitors-box.png"
# The window manager offers close and minimise for the box (xfwm4 draws what the hints allow).
allowed=$(xprop -id "$box" _NET_WM_ALLOWED_ACTIONS)
[[ "$allowed" == *_NET_WM_ACTION_CLOSE* && "$allowed" == *_NET_WM_ACTION_MINIMIZE* ]] ||
  fail "the window manager offers the insult box only $allowed"

menu_open() { xdotool search --onlyvisible --classname scoffler 2>/dev/null | grep -qv -e "^$box\$" -e "^$((icon))\$"; }
open_icon_menu "$icon" || fail "no menu after a right click on the icon"
xdotool key a
find_about() { about=$(xdotool search --onlyvisible --name '^About$' 2>/dev/null | head -n 1) && [ -n "$about" ]; }
within 100 find_about || fail "no About window from the menu"
sleep 0.3
inside "$(frame "$about")" "${left[@]}" || fail "the About box at $(frame "$about") is not wholly on the left monitor"
import -window root "$out/e2e-monitors-about.png"
echo "PASS"
