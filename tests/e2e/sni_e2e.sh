#!/usr/bin/env bash
# The Scoffler on a StatusNotifierItem host: with a watcher on the session bus Qt registers the
# icon there and exports its menu; the host draws the menu itself. Activating the item shows the
# "Insult" box with the archive's newest sentence, and "&Close" chosen from the exported menu ends
# the program. Runs on a private session bus and a virtual display. With "gnome" the host plays
# GNOME Shell, which opens the menu on a left click: the menu's first entry "Insult" shows the box.
#   sni_e2e.sh SCOFFLER SNI_HOST [gnome]
set -euo pipefail
program=$(realpath "$1") host=$(realpath "$2") gnome=${3:-}

source "$(dirname "$0")/desktop.sh"
require_tools Xvfb xdotool dbus-run-session
# The bus lives exactly as long as this script.
if [ -z "${SCOFFLER_PRIVATE_BUS:-}" ]; then
  SCOFFLER_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
start_scratch

start_display
install_theme_icon

words="$tmp/words"
for list in male female herma smart stupid fat skinny good ugly; do
  printf '%s1\r\n%s2\r\n' "$list" "$list" >"$words/$list.isl"
done
archive="$words/insults.isl"
has_lines() { [ -f "$archive" ] && [ "$(wc -l <"$archive")" -eq "$1" ]; }

mkfifo "$tmp/to-host" "$tmp/from-host"
"$host" ${gnome:+--gnome} <"$tmp/to-host" >"$tmp/from-host" 2>"$tmp/host.log" &
pids+=($!)
exec 7>"$tmp/to-host" 8<"$tmp/from-host"
ask() { echo "$1" >&7; read -r -t 10 answer <&8 || fail "the host did not answer \"$1\": $(cat "$tmp/host.log")"; }
read -r -t 10 answer <&8 && [ "$answer" = ready ] || fail "the watcher did not start: $(cat "$tmp/host.log")"

(cd "$words" && exec "$program") >"$tmp/scoffler.log" 2>&1 &
scoffler=$!
pids=("$scoffler" "${pids[@]}")
read -r -t 20 answer <&8 || fail "the icon never registered: $(cat "$tmp/scoffler.log")"
case "$answer" in registered\ *) ;; *) fail "the host said \"$answer\"" ;; esac
within 50 has_lines 1 || fail "start-up did not archive one insult"

# The item carries the program's name and the theme icon's name, which hosts scale themselves.
ask props
[ "$answer" = "props the Scoffler|scoffler" ] || fail "the item shows \"$answer\""

ask menu
find_box() { box=$(xdotool search --onlyvisible --name '^Insult$' 2>/dev/null | head -n 1) && [ -n "$box" ]; }
if [ -n "$gnome" ]; then
  [ "$answer" = "menu _Insult|-|_About|_Options|-|_Close" ] || fail "GNOME Shell shows the menu \"$answer\""
  ask "click _Insult"
  [ "$answer" = "clicked _Insult" ] || fail "choosing \"&Insult\": $answer"
  within 100 find_box || fail "no Insult window after choosing \"&Insult\""
else
  [ "$answer" = "menu _About|_Options|-|_Close" ] || fail "the exported menu is \"$answer\""
  ask activate
  [ "$answer" = activated ] || fail "activating the item: $answer"
  within 100 find_box || fail "no Insult window after activating the item"
fi
within 50 has_lines 2 || fail "the box did not archive one insult"
# The caption has no suffix (the name search above is exact) and the window class is the program's.
xprop -id "$box" WM_CLASS | grep -qF '"scoffler", "scoffler"' || fail "the window class is $(xprop -id "$box" WM_CLASS)"

ask "click _Close"
[ "$answer" = "clicked _Close" ] || fail "choosing \"&Close\": $answer"
ended() { ! kill -0 "$scoffler" 2>/dev/null; }
within 100 ended || fail "the program did not end after \"&Close\""
status=0
wait "$scoffler" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$tmp/scoffler.log")"
echo "PASS: registered with the watcher${gnome:+ of GNOME Shell}, menu exported, the box shown, \"&Close\" ends it"
