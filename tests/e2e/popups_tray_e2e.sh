#!/usr/bin/env bash
# Pop-ups on, under a window manager and a tray host: while the strip comes and goes, the icon
# keeps its one window in the tray (the strip, a window of the program too, is never taken for
# it), and a click on that window after several pop-ups brings the insult box.
#   popups_tray_e2e.sh SCOFFLER TRAY_WATCH
set -euo pipefail
program=$(realpath "$1") watch=$(realpath "$2")

source "$(dirname "$0")/desktop.sh"
require_tools Xvfb trayer openbox xdotool xprop xwininfo
start_scratch
start_display
use_xembed_tray
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
within 100 wm_up || fail "openbox did not start: $(cat "$tmp/openbox.log")"
start_tray

words="$tmp/words"
write_word_lists "$words"
archive="$words/insults.isl"
lines() { [ -f "$archive" ] && wc -l <"$archive" || echo 0; }
mkdir -p "$XDG_CONFIG_HOME/scoffler"
printf '[Config]\r\nPopups=1\r\n' >"$XDG_CONFIG_HOME/scoffler/Scoffler.ini"
(cd "$words" && exec "$program") >"$tmp/scoffler.log" 2>&1 &
scoffler=$!
pids=("$scoffler" "${pids[@]}")
within 100 stable_icon || fail "the icon was not embedded in the tray: $(cat "$tmp/scoffler.log")"
xprop -id "$icon" WM_NAME | grep -qF '"the Scoffler"' || fail "the icon window is named $(xprop -id "$icon" WM_NAME)"

# Each showing of the strip archives its insult. Three showings, each shown on the screen; the
# icon's window outlives them all.
strip_shown() { xdotool search --onlyvisible --name '^Insult$' >/dev/null 2>&1; }
for tick in 1 2 3; do
  before=$(lines)
  grown() { [ "$(lines)" -gt "$before" ]; }
  within 150 grown || fail "pop-up $tick did not come: $(cat "$tmp/scoffler.log")"
  within 50 strip_shown || fail "pop-up $tick is not on the screen"
  now=$("$watch" wait scoffler 1000) || fail "no icon in the tray after pop-up $tick"
  [ "$now" = "$icon" ] || fail "after pop-up $tick the icon is window $now ($(xprop -id "$now" WM_NAME)), not $icon"
  xwininfo -id "$icon" >/dev/null 2>&1 || fail "the icon's window $icon is gone after pop-up $tick"
done

# The insult box is taller than the strip.
find_box() {
  local window height
  for window in $(xdotool search --onlyvisible --name '^Insult$' 2>/dev/null); do
    height=$(xwininfo -id "$window" 2>/dev/null | awk '/Height:/ {print $NF}')
    [ "${height:-0}" -gt 40 ] && return 0
  done
  return 1
}
# Under load the first click can come before the icon takes input and is lost.
for try in 1 2 3; do
  xdotool mousemove --window "$icon" 11 11 click 1 || fail "the icon's window $icon could not be clicked"
  within 40 find_box && break
done
find_box || fail "no insult box after a click on the icon: $(cat "$tmp/scoffler.log")"
echo "PASS: the icon kept window $icon through three pop-ups and a click on it brought the insult box"
