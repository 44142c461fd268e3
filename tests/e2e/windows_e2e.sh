#!/usr/bin/env bash
# The windows as a user finds them, on a 1280x800 virtual display with a window manager (openbox)
# and a tray host: an error box from a tray click stays above everything and no stale insult box
# comes up; a long server reply leaves the Options window's size alone; the Select-from-list
# drop-down opens wide; at twice the size the Options window fits the screen. Screenshots of each
# go to OUTPUT_FOLDER/windows.
#   windows_e2e.sh SCOFFLER TRAY_WATCH OUTPUT_FOLDER
set -euo pipefail
program=$(realpath "$1") watch=$(realpath "$2") out=$(realpath "$3")/windows

source "$(dirname "$0")/desktop.sh"
require_tools Xvfb trayer openbox xdotool import xprop
start_scratch
mkdir -p "$out"
# What the same steps showed before the windows were mended, beside what they show now.
mkdir -p "$out-before" && cp "$(dirname "$0")"/before/*.png "$out-before"/

E2E_SCREEN=1280x800x24 start_display
use_xembed_tray
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
start_tray

words="$tmp/words"
write_word_lists "$words"
: >"$words/ugly.isl"
long_insult="You are a $(printf 'magnificently%.0s ' {1..9})unbelievably scruffy man !"
printf 'You are a daft round neat man !\r\n%s\r\n' "$long_insult" >"$words/insults.isl"
shot() { import -window root "$out/$1.png" && echo "screenshot: $out/$1.png"; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
# The tray icon's window bears the program's name too, but only boxes are managed by the window manager.
managed() { xprop -root _NET_CLIENT_LIST | grep -qiw "$(printf '0x%x' "$1")"; }
error_box() {
  local window
  box=
  for window in $(xdotool search --onlyvisible --name '^the Scoffler$' 2>/dev/null); do
    managed "$window" && box=$window && break
  done
  [ -n "$box" ]
}
no_error_box() { ! error_box; }
# Return on the box until it is gone: a window manager that is still starting up cannot activate
# it yet (then the box gets the focus straight), and a key sent before that went nowhere.
press_ok() {
  local try
  for try in 1 2 3; do
    xdotool windowactivate --sync "$box" key Return 2>/dev/null ||
      xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
    within 30 no_error_box && return 0
  done
  return 1
}
# The topmost managed window, as the window manager stacks them.
topmost() { xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | awk '{print $NF}'; }
start_program() {
  (cd "$words" && exec env "$@" "$program") >"$tmp/scoffler.log" 2>&1 &
  scoffler=$!
  pids=("$scoffler" "${pids[@]}")
}
menu_open() { xdotool search --onlyvisible --classname scoffler 2>/dev/null | grep -qv -e "^$((icon))\$"; }
open_menu() {
  open_icon_menu "$icon" || fail "no menu after a right click on the icon"
  sleep 0.2
}
close_program() {
  open_menu
  xdotool key c
  ended() { ! kill -0 "$scoffler" 2>/dev/null; }
  within 100 ended || fail "the program did not end after \"&Close\""
}
open_options() {
  open_menu
  xdotool key Down Down Return
  find_options() { options=$(visible '^Options$') && [ -n "$options" ]; }
  within 100 find_options || fail "no Options window from the menu"
  xdotool windowactivate --sync "$options" 2>/dev/null || true
  sleep 0.3
}
close_options() {
  options_closed() { [ -z "$(visible '^Options$')" ]; }
  xdotool windowactivate --sync "$options" key Escape 2>/dev/null || true
  within 50 options_closed || fail "the Options window stayed open after Esc"
}
geometry() { xdotool getwindowgeometry --shell "$1" | tr '\n' ' '; }

# An empty trait list: the insult box composes at start-up, and that fails.
start_program
within 100 error_box || fail "no error box at start-up: $(cat "$tmp/scoffler.log")"
shot item2-startup-error
press_ok || fail "the start-up error box stayed"
within 100 stable_icon || fail "the icon was not embedded in the tray: $(cat "$tmp/scoffler.log")"

# A tray click: the error box comes up on top of everything, and no insult box with an old insult.
xdotool mousemove --window "$icon" 11 11 click 1
within 100 error_box || fail "no error box after a click on the icon"
sleep 0.5
shot item2-click-error
[ -z "$(visible '^Insult$')" ] || fail "an insult box came up although the insult failed"
on_top() { [ "$(topmost)" = "$(printf '0x%x' "$box")" ]; }
within 30 on_top || fail "the error box is not the topmost window ($(topmost), box $box)"
xprop -id "$box" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the error box is not kept above"
press_ok || fail "the error box stayed after OK"
printf 'neat\r\nrumpled\r\n' >"$words/ugly.isl"

# A server that refuses with a 333-character reply.
cat >"$tmp/refuse.py" <<'PY'
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
peer, _ = server.accept()
peer.sendall(b"554 " + b" ".join([b"Your message was refused by policy"] * 10)[:329] + b"\r\n")
peer.recv(1000)
peer.close()
PY
/usr/bin/python3 "$tmp/refuse.py" >"$tmp/refuse-port" 2>"$tmp/refuse.log" &
pids+=($!)
port_known() { [ -s "$tmp/refuse-port" ]; }
within 100 port_known || fail "the refusing server did not start"
open_options
# The insult list opens as wide as the long insult.
xdotool key alt+c && sleep 0.2 && xdotool key Tab && sleep 0.2 && xdotool key alt+Down
sleep 0.8
shot item4-insult-list
# Esc closes the list; had the list not opened, it closed the window, so open it again.
xdotool key Escape && sleep 0.3
[ -n "$(visible '^Options$')" ] || open_options
before=$(geometry "$options")
type_into() { xdotool key "$1" && sleep 0.2 && xdotool type --delay 10 "$2" && sleep 0.1; }
xdotool key alt+o && sleep 0.3
type_into alt+s "127.0.0.1:$(head -n 1 "$tmp/refuse-port")"
xdotool key alt+m && sleep 0.3
type_into alt+t "victim@example.org"
xdotool key alt+n
status_gone() { [ -z "$(visible '^Scoffle-o-gram!$')" ]; }
sleep 1
within 150 status_gone || fail "the send did not end"
xdotool windowactivate --sync "$options" 2>/dev/null || true
sleep 0.5
shot item1-long-reply
after=$(geometry "$options")
[ "$before" = "$after" ] || fail "the long reply changed the Options window: $before -> $after"

close_options
close_program

# Twice the size on the same 1280x800 screen: the Options window fits, its buttons in view.
start_program QT_SCALE_FACTOR=2
within 100 stable_icon || fail "the icon was not embedded in the tray at twice the size"
open_options
sleep 0.5
shot item8-options-scaled
eval "$(xdotool getwindowgeometry --shell "$options")"
((X >= 0 && Y >= 0 && X + WIDTH <= 1280 && Y + HEIGHT <= 800)) ||
  fail "the Options window at twice the size is ${WIDTH}x${HEIGHT} at $X,$Y on 1280x800"
close_options
close_program
echo "PASS: error box on top without an insult box, the window kept its size, fits at twice the size"
