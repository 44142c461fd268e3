#!/usr/bin/env bash
# What Orca speaks for the Account dialog's Test, by hand: Orca (its words in its debug log, its
# speech server off) on a virtual display with a tray and the AT-SPI bus, the program
# with Options open, then Alt+O, Alt+A and the keys to press Test. Prints Orca's SPEECH OUTPUT
# lines. Needs orca (apt-get install orca); not part of `make test`.
#   scripts/orca-account-test.sh [SCOFFLER] [SERVER] [PORT] [KEYS]
# SERVER defaults to 127.0.0.1, PORT to 1 (refused), KEYS to alt+t; an empty SERVER tests with
# none. KEYS "Tab Tab Tab Tab Tab Tab space" reaches Test from the Port field by Tab.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$src/build/dev/shell/scoffler}")
server=${2-127.0.0.1} port=${3:-1} keys=${4:-alt+t}

source "$src/tests/e2e/desktop.sh"
require_tools Xvfb trayer xdotool dbus-run-session orca /usr/libexec/at-spi-bus-launcher
start_scratch
start_display
start_tray
write_word_lists "$tmp/words"
mkdir -p "$XDG_CONFIG_HOME/scoffler"
printf '[Mail]\r\nServer=%s\r\nPort=%s\r\n' "$server" "$port" >"$XDG_CONFIG_HOME/scoffler/Scoffler.ini"

cat >"$tmp/inside.sh" <<'INSIDE'
set -euo pipefail
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$tmp/atspi.log" 2>&1 &
launcher=$!
orca=0 scoffler=0
# Orca, stuck in its main loop, may not heed SIGTERM, and a next Orca refuses to start beside it.
trap 'kill $scoffler $launcher 2>/dev/null; [ $orca = 0 ] || { kill -KILL $orca; wait $orca; } 2>/dev/null || true' EXIT
sleep 1
# Logged all the same; without a sound device speech-dispatcher now and then stops answering,
# and Orca waits for it for good.
orca --disable speech --debug-file="$tmp/orca.log" -u "$tmp/orca-prefs" >"$tmp/orca.out" 2>&1 &
orca=$!
sleep 4
(cd "$tmp/words" && exec "$PROGRAM" --options) >"$tmp/scoffler.log" 2>&1 &
scoffler=$!
# Orca takes every key first, so each waits until the last is through.
sleep 8
xdotool key alt+o
sleep 3
xdotool key alt+a
sleep 6
xdotool key $KEYS
sleep 8
# Orca's log is written in blocks and lost when it is killed; closing the dialog logs enough to
# push out what it said for Test.
xdotool key Escape
sleep 3
INSIDE
PROGRAM="$program" KEYS="$keys" tmp="$tmp" dbus-run-session -- bash "$tmp/inside.sh" 2>/dev/null
grep -F 'SPEECH OUTPUT' "$tmp/orca.log" || fail "Orca spoke nothing: $(cat "$tmp/orca.out")"
