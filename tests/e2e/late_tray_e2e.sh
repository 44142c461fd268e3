#!/usr/bin/env bash
# A tray that appears after the program, speaking the protocol Qt did not choose at start, gets
# the icon within 2 seconds, and again after it restarts:
#   sni     no tray at start (Qt takes XEmbed); a StatusNotifierItem watcher appears, restarts
#           as GNOME Shell's; each reads the item's menu as hosts do and chooses entries from it
#   xembed  a watcher at start (Qt takes StatusNotifierItem); it goes, trayer appears, restarts
# Screenshots before and after go to OUTPUT_FOLDER. The program is started from another folder
# with --word-folder, as a session manager restarts it.
#   late_tray_e2e.sh sni|xembed SCOFFLER SNI_HOST TRAY_WATCH OUTPUT_FOLDER
set -euo pipefail
case=$1 program=$(realpath "$2") host=$(realpath "$3") watch=$(realpath "$4") out=$(realpath "$5")

source "$(dirname "$0")/desktop.sh"
require_tools Xvfb trayer xdotool import xprop dbus-run-session
if [ -z "${SCOFFLER_PRIVATE_BUS:-}" ]; then
  SCOFFLER_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
start_scratch
start_display
install_theme_icon
words="$tmp/words"
write_word_lists "$words"
archive="$words/insults.isl"
has_lines() { [ -f "$archive" ] && [ "$(wc -l <"$archive")" -ge "$1" ]; }

# The stand-in host on file descriptors 7 (commands) and 8 (answers); host_pid is its process.
# Arguments go to the host (--gnome: play GNOME Shell).
start_host() {
  rm -f "$tmp/to-host" "$tmp/from-host"
  mkfifo "$tmp/to-host" "$tmp/from-host"
  "$host" "$@" <"$tmp/to-host" >"$tmp/from-host" 2>>"$tmp/host.log" &
  host_pid=$!
  pids+=("$host_pid")
  exec 7>"$tmp/to-host" 8<"$tmp/from-host"
  read -r -t 10 answer <&8 && [ "$answer" = ready ] || fail "the watcher did not start: $(cat "$tmp/host.log")"
}
stop_host() {
  exec 7>&- 8<&-
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
}
ask() { echo "$1" >&7; read -r -t 10 answer <&8 || fail "the host did not answer \"$1\": $(cat "$tmp/host.log")"; }
# Milliseconds since the epoch, for the 2-second promise.
now() { date +%s%3N; }
within_2s() { local ms=$(($(now) - $1)); [ "$ms" -le 2000 ] || fail "$2 took $ms ms, more than 2 s"; echo "$2: $ms ms"; }

start_program() {
  # From another folder: the word folder comes from the option alone.
  (cd "$tmp" && exec "$program" --word-folder "$words") >"$tmp/scoffler.log" 2>&1 &
  scoffler=$!
  pids=("$scoffler" "${pids[@]}")
  within 100 has_lines 1 || fail "start-up did not archive one insult: $(cat "$tmp/scoffler.log")"
}

# A visible window captioned "Insult" of the given size: the box (337x95) or the strip (373x21).
find_insult() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Insult$' 2>/dev/null); do
    xdotool getwindowgeometry "$w" | grep -q "Geometry: $1\$" && found=$w && return 0
  done
  return 1
}
skips() {
  local state
  state=$(xprop -id "$1" _NET_WM_STATE)
  [[ "$state" == *_NET_WM_STATE_SKIP_TASKBAR* && "$state" == *_NET_WM_STATE_SKIP_PAGER* ]]
}

case "$case" in
sni)
  # Pop-ups on: the strip shows every second or so.
  mkdir -p "$XDG_CONFIG_HOME/scoffler"
  printf '[Config]\r\nPopups=1\r\n' >"$XDG_CONFIG_HOME/scoffler/Scoffler.ini"
  start_program
  import -window root "$out/e2e-late-sni-before.png"
  # A watcher of the Plasma or Xfce kind first, then GNOME Shell's (whose left click opens the menu).
  for round in first restarted; do
    started=$(now)
    if [ "$round" = first ]; then start_host; else start_host --gnome; fi
    read -r -t 5 answer <&8 || fail "the $round watcher got no item: $(cat "$tmp/scoffler.log")"
    [[ "$answer" == registered\ * ]] || fail "the host said \"$answer\""
    within_2s "$started" "item registered with the $round watcher"
    ask props
    [ "$answer" = "props the Scoffler|scoffler" ] || fail "the item shows \"$answer\""
    [ "$round" = first ] || break
    # The host draws the item's own menu, and choosing "Options" there opens the Options window.
    ask menu
    [ "$answer" = "menu _About|_Options|-|_Close" ] || fail "the first host shows the menu \"$answer\""
    ask "click _Options"
    [ "$answer" = "clicked _Options" ] || fail "choosing \"&Options\": $answer"
    find_options() { xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1; }
    within 100 find_options || fail "no Options window after choosing it from the exported menu"
    stop_host
  done
  # GNOME gets the left click's job as the menu's first entry.
  ask menu
  [ "$answer" = "menu _Insult|-|_About|_Options|-|_Close" ] || fail "GNOME Shell shows the menu \"$answer\""
  within 100 find_insult 373x21 || fail "no strip popped up"
  skips "$found" || fail "the strip is on the taskbar: $(xprop -id "$found" _NET_WM_STATE)"
  ask activate
  within 100 find_insult 337x95 || fail "no Insult window after activating the item"
  box=$found
  # Its OK button closes it; "Insult" from the menu shows it again.
  xdotool mousemove --window "$box" 165 78 click 1
  box_gone() { ! find_insult 337x95; }
  within 50 box_gone || fail "the Insult window stayed after its OK button"
  ask "group-click _Insult"
  [ "$answer" = "clicked _Insult" ] || fail "choosing \"&Insult\": $answer"
  within 100 find_insult 337x95 || fail "no Insult window after choosing \"&Insult\" from the menu"
  ask "context 600 20"
  # A visible window of ours that is none of the box, the strip and the Options window.
  menu_open() {
    local w
    for w in $(xdotool search --onlyvisible --classname scoffler 2>/dev/null); do
      case "$(xdotool getwindowname "$w" 2>/dev/null)" in Insult | Options) ;; *) return 0 ;; esac
    done
    return 1
  }
  within 50 menu_open || fail "no menu after the host asked for the context menu"
  import -window root "$out/e2e-late-sni-after.png"
  xdotool key Escape
  ;;
xembed)
  start_host
  start_program
  read -r -t 20 answer <&8 || fail "the icon never registered: $(cat "$tmp/scoffler.log")"
  stop_host
  import -window root "$out/e2e-late-xembed-before.png"
  for round in first restarted; do
    started=$(now)
    trayer --edge top --align right --widthtype request --height 24 --SetDockType false --transparent false \
      >>"$tmp/trayer.log" 2>&1 &
    tray=$!
    pids+=("$tray")
    icon=$("$watch" wait scoffler 5000) || fail "the icon was not embedded in the $round trayer: $(cat "$tmp/scoffler.log")"
    within_2s "$started" "icon embedded in the $round trayer"
    [ "$round" = first ] || break
    kill "$tray"
    wait "$tray" 2>/dev/null || true
    "$watch" gone scoffler 5000 >/dev/null || fail "the icon stayed after trayer ended"
  done
  # Proxies show the icon window's title as the item's name.
  xprop -id "$icon" WM_NAME | grep -qF '"the Scoffler"' || fail "the icon window is named $(xprop -id "$icon" WM_NAME)"
  sleep 0.3
  import -window root "$out/e2e-late-xembed-after.png"
  xdotool mousemove --window "$icon" 11 11 click 1
  find_box() { box=$(xdotool search --onlyvisible --name '^Insult$' 2>/dev/null | head -n 1) && [ -n "$box" ]; }
  within 100 find_box || fail "no Insult window after a click on the late icon"
  ;;
*) fail "unknown case $case" ;;
esac
kill -TERM "$scoffler"
status=0
wait "$scoffler" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM ended the program with status $status: $(cat "$tmp/scoffler.log")"
echo "PASS: a late $case tray got the icon within 2 s, and again after its restart"
