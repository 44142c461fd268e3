#!/usr/bin/env bash
# One program a session, as a log-in starts it: on a virtual display with a window manager
# (openbox), two starts at the same moment leave exactly one program, and later starts hand over
# and end with status 0; `scoffler --options` opens the running program's Options window (with
# close and minimise offered to the window manager), and, with none running, starts one that opens
# it; the password lock still stands in front of it; a program killed outright leaves nothing
# that keeps the next start from running. In the user's word folder when started in one without
# lists, made from the shipped lists.
#   session_e2e.sh bus|socket SCOFFLER
#   bus     a session bus (the name org.example.scoffler)
#   socket  no session bus (a lock and a socket in $XDG_RUNTIME_DIR)
set -euo pipefail
case=$1 program=$(realpath "$2")

source "$(dirname "$0")/desktop.sh"
require_tools Xvfb openbox xdotool xprop dbus-run-session dbus-send
if [ "$case" = bus ] && [ -z "${SCOFFLER_PRIVATE_BUS:-}" ]; then
  SCOFFLER_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
start_scratch
start_display
[ "$case" = socket ] && use_xembed_tray
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
# Until a client stays connected, Xvfb resets whenever the last one leaves, and a start that
# connects just then finds no display.
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
within 100 wm_up || fail "openbox did not start: $(cat "$tmp/openbox.log")"

# Started in the home folder, which holds no word lists: the user's word folder it is.
export XDG_DATA_HOME="$tmp/data"
words="$XDG_DATA_HOME/scoffler"
started=()
start_program() {
  (cd "$HOME" && exec "$program" "$@") >>"$tmp/scoffler-${#started[@]}.log" 2>&1 &
  started+=($!)
  pids=("$!" "${pids[@]}")
}
alive() { kill -0 "$1" 2>/dev/null; }
ended() { ! alive "$1"; }
running() {
  local pid n=0
  for pid in "${started[@]}"; do alive "$pid" && n=$((n + 1)); done
  echo "$n"
}
logs() { tail -n +1 "$tmp"/scoffler-*.log; }
managed() { xprop -root _NET_CLIENT_LIST | grep -qiw "$(printf '0x%x' "$1")"; }
find_window() {
  local window
  found=
  for window in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    managed "$window" && found=$window && return 0
  done
  return 1
}
# Each start archives the insult box's first insult once it has claimed the session.
lines() { [ -f "$words/insults.isl" ] && wc -l <"$words/insults.isl" || echo 0; }
archived() { [ "$(lines)" -gt "${1:-0}" ]; }

# Two starts at once, as autostart and session restore at a log-in.
start_program
start_program
within 100 archived || fail "no insult archived in $words: $(logs)"
settled() { [ "$(running)" -eq 1 ]; }
within 100 settled || fail "$(running) programs run after two starts at once: $(logs)"
for pid in "${started[@]}"; do
  if ended "$pid"; then
    wait "$pid" && status=0 || status=$?
    [ "$status" -eq 0 ] || fail "the start that handed over ended with status $status: $(logs)"
  else
    first=$pid
  fi
done
[ -f "$words/male.isl" ] && cmp -s "$words/male.isl" "$(dirname "$0")/../../data/male.isl" ||
  fail "the user's word folder was not made from the shipped lists"
[ ! -e "$HOME/insults.isl" ] || fail "the program archived into the home folder"
if [ "$case" = bus ]; then
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.example.scoffler | grep -qw "$first" ||
    fail "org.example.scoffler is not the running program's"
fi

# A later start hands over: status 0, still one program, nothing shown.
"$program" --word-folder "$tmp" >"$tmp/later.log" 2>&1 || fail "a later start ended with status $?: $(cat "$tmp/later.log")"
grep -q "already runs" "$tmp/later.log" || fail "a later start said: $(cat "$tmp/later.log")"
alive "$first" || fail "the running program ended when another started: $(logs)"
! find_window '^Options$' || fail "a plain start opened the Options window"

# --options opens the running program's Options window, and raises it again once minimised.
"$program" --options >"$tmp/options.log" 2>&1 || fail "scoffler --options ended with status $?: $(cat "$tmp/options.log")"
within 100 find_window "^Options$" || fail "no Options window after scoffler --options: $(logs) $(for w in $(xdotool search --name . 2>/dev/null); do echo "$w $(xdotool getwindowname $w) $(xprop -id $w WM_STATE 2>/dev/null | tail -1)"; done | grep -i -e options -e insult)"
options=$found
allowed=$(xprop -id "$options" _NET_WM_ALLOWED_ACTIONS)
[[ "$allowed" == *_NET_WM_ACTION_CLOSE* && "$allowed" == *_NET_WM_ACTION_MINIMIZE* ]] ||
  fail "the window manager offers the Options window only $allowed"
xdotool windowminimize --sync "$options"
"$program" --options >>"$tmp/options.log" 2>&1 || fail "a second scoffler --options failed: $(cat "$tmp/options.log")"
shown_again() { xprop -id "$options" _NET_WM_STATE | grep -qv _NET_WM_STATE_HIDDEN; }
within 100 shown_again || fail "scoffler --options left the Options window minimised: $(xprop -id "$options" _NET_WM_STATE)"
[ "$(running)" -eq 1 ] || fail "$(running) programs run after scoffler --options"

# Killed outright, the program leaves nothing stale: --options starts a new one that opens Options.
kill -9 "$first"
wait "$first" 2>/dev/null || true
gone() { ! find_window '^Options$'; }
within 50 gone || fail "the Options window outlived its program"
start_program --options
second=${started[-1]}
within 100 find_window '^Options$' || fail "scoffler --options with none running opened no Options window: $(logs)"
alive "$second" || fail "scoffler --options with none running did not keep running: $(logs)"

# The lock stands in front of Options, as for the tray menu's entry.
kill "$second"
wait "$second" 2>/dev/null || true
within 50 gone || fail "the Options window outlived its program"
mkdir -p "$XDG_CONFIG_HOME/scoffler"
printf '[Bork]\r\nLeeks=11\r\nPotato=red\r\n' >"$XDG_CONFIG_HOME/scoffler/Scoffler.ini"
before=$(lines)
start_program
within 100 archived "$before" || fail "the locked program did not start: $(logs)"
"$program" --options >>"$tmp/options.log" 2>&1 || fail "scoffler --options on a locked program failed"
within 100 find_window '^Password Dialog$' || fail "no unlock window for --options while locked: $(logs)"
! find_window '^Options$' || fail "the lock let --options through to the Options window"
echo "PASS"
