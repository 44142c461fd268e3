#!/usr/bin/env bash
# The Scoffler on a StatusNotifierItem host: with a watcher on the session bus Qt registers the
# icon there and exports its menu; the host draws the menu itself. Activating the item shows the
# "Insult" box with the archive's newest sentence, and "&Close" chosen from the exported menu ends
# the program. Runs on a private session bus and a virtual display.
#   sni_e2e.sh SCOFFLER SNI_HOST
set -euo pipefail
program=$(realpath "$1") host=$(realpath "$2")

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool dbus-run-session; do
  if ! command -v "$tool" >/dev/null; then
    [ "${CI:-}" = true ] && fail "$tool is missing"
    echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
# The bus lives exactly as long as this script.
if [ -z "${SCOFFLER_PRIVATE_BUS:-}" ]; then
  SCOFFLER_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

within() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/displayfd" 2>"$tmp/xvfb.log" &
pids+=($!)
read -r -t 20 number <"$tmp/displayfd" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$number" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$tmp/words" "$tmp/config" "$tmp/runtime"
chmod 700 "$tmp/runtime"

words="$tmp/words"
for list in male female herma smart stupid fat skinny good ugly; do
  printf '%s1\r\n%s2\r\n' "$list" "$list" >"$words/$list.isl"
done
archive="$words/insults.isl"
has_lines() { [ -f "$archive" ] && [ "$(wc -l <"$archive")" -eq "$1" ]; }

mkfifo "$tmp/to-host" "$tmp/from-host"
"$host" <"$tmp/to-host" >"$tmp/from-host" 2>"$tmp/host.log" &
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

ask menu
[ "$answer" = "menu _About|Options||_Close" ] || fail "the exported menu is \"$answer\""

ask activate
[ "$answer" = activated ] || fail "activating the item: $answer"
find_box() { box=$(xdotool search --onlyvisible --name '^Insult$' 2>/dev/null | head -n 1) && [ -n "$box" ]; }
within 100 find_box || fail "no Insult window after activating the item"
within 50 has_lines 2 || fail "activating the item did not archive one insult"

ask "click _Close"
[ "$answer" = "clicked _Close" ] || fail "choosing \"&Close\": $answer"
ended() { ! kill -0 "$scoffler" 2>/dev/null; }
within 100 ended || fail "the program did not end after \"&Close\""
status=0
wait "$scoffler" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$tmp/scoffler.log")"
echo "PASS: registered with the watcher, menu exported, activation shows the box, \"&Close\" ends it"
