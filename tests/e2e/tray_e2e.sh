#!/usr/bin/env bash
# The Scoffler on a virtual display with a tray host: the icon is embedded, a left click shows the
# "Insult" box on top with the archive's newest sentence, "&Close" in the icon's menu ends the
# program and takes the icon away. Screenshots of the tray and the box go to OUTPUT_FOLDER.
#   tray_e2e.sh SCOFFLER TRAY_WATCH OUTPUT_FOLDER
set -euo pipefail
program=$(realpath "$1") watch=$(realpath "$2") out=$(realpath "$3")

source "$(dirname "$0")/desktop.sh"
require_tools Xvfb trayer xdotool import xprop xclip
start_scratch

start_display
use_xembed_tray

words="$tmp/words"
write_word_lists "$words"
archive="$words/insults.isl"
lines() { [ -f "$archive" ] && wc -l <"$archive" || echo 0; }
has_lines() { [ "$(lines)" -eq "$1" ]; }

(cd "$words" && exec "$program") >"$tmp/scoffler.log" 2>&1 &
scoffler=$!
pids=("$scoffler" "${pids[@]}")

# Started before any tray exists, the program waits for one.
within 100 has_lines 1 || fail "start-up archived $(lines) insults, not 1: $(cat "$tmp/scoffler.log")"
kill -0 "$scoffler" 2>/dev/null || fail "the program ended without a tray: $(cat "$tmp/scoffler.log")"
start_tray
within 100 stable_icon || fail "the icon was not embedded in the tray: $(cat "$tmp/scoffler.log")"
import -window root "$out/e2e-tray.png"
# Trays and XEmbed-to-StatusNotifierItem proxies name the icon after its window's title.
xprop -id "$icon" WM_NAME | grep -qF '"the Scoffler"' || fail "the icon window is named $(xprop -id "$icon" WM_NAME)"

xdotool mousemove --window "$icon" 11 11 click 1
find_box() { box=$(xdotool search --onlyvisible --name '^Insult$' 2>/dev/null | head -n 1) && [ -n "$box" ]; }
within 100 find_box || fail "no Insult window after a click on the icon"
within 50 has_lines 2 || fail "the click archived $(($(lines) - 1)) insults, not 1"
newest=$(tail -n 1 "$archive" | tr -d '\r')
xprop -id "$box" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the Insult window is not always on top"
# No taskbar button and no pager entry for a pop-up (the Options window may have one).
skips() {
  local state
  state=$(xprop -id "$1" _NET_WM_STATE)
  [[ "$state" == *_NET_WM_STATE_SKIP_TASKBAR* && "$state" == *_NET_WM_STATE_SKIP_PAGER* ]]
}
skips "$box" || fail "the Insult window is on the taskbar: $(xprop -id "$box" _NET_WM_STATE)"

# Select the label's whole text with the mouse and read it back from the selection.
xdotool mousemove --window "$box" 48 11 mousedown 1 mousemove --window "$box" 300 40 \
  mousemove --window "$box" 316 60 mouseup 1
shown() { [ "$(xclip -o -selection primary 2>/dev/null)" = "$newest" ]; }
within 50 shown || fail "the box shows \"$(xclip -o -selection primary 2>/dev/null || true)\", the archive \"$newest\""
import -window root "$out/e2e-box.png"

# A second click only brings the open box to the front.
xdotool mousemove --window "$icon" 11 11 click 1
sleep 0.3
[ "$(lines)" -eq 2 ] || fail "a click on the open box composed again"

# Hidden and shown again, the box still keeps off the taskbar.
xdotool mousemove --window "$box" 165 78 click 1
hidden() { ! xdotool search --onlyvisible --name '^Insult$' >/dev/null 2>&1; }
within 50 hidden || fail "OK did not close the Insult window"
xdotool mousemove --window "$icon" 11 11 click 1
within 100 find_box || fail "no Insult window after a click on the icon"
skips "$box" || fail "the Insult window shown again is on the taskbar: $(xprop -id "$box" _NET_WM_STATE)"
lines_now=$(lines)

menu_open() { xdotool search --onlyvisible --classname scoffler 2>/dev/null | grep -qv -e "^$box\$" -e "^$((icon))\$"; }
open_icon_menu "$icon" || fail "no menu after a right click on the icon"
import -window root "$out/e2e-menu.png"
xdotool key a
find_about() { about=$(xdotool search --onlyvisible --name '^About$' 2>/dev/null | head -n 1) && [ -n "$about" ]; }
within 100 find_about || fail "no About window from the menu"
skips "$about" || fail "the About window is on the taskbar: $(xprop -id "$about" _NET_WM_STATE)"

open_icon_menu "$icon" || fail "no menu after a right click on the icon"
xdotool key c

ended() { ! kill -0 "$scoffler" 2>/dev/null; }
within 100 ended || fail "the program did not end after \"&Close\""
status=0
wait "$scoffler" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$tmp/scoffler.log")"
"$watch" gone scoffler 5000 >/dev/null || fail "the icon stayed in the tray"
echo "PASS: icon embedded, box shown with \"$newest\", closed from the menu"
