#!/usr/bin/env bash
# Without an X display the Scoffler says so in one line and ends with status 1, before the
# toolkit could abort; --help and --version need no display at all.
#   no_x_e2e.sh SCOFFLER SCOFFLE
set -euo pipefail
program=$(realpath "$1") scoffle=$(realpath "$2")
source "$(dirname "$0")/desktop.sh"
start_scratch
export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp"
cd "$tmp"

# run OUTPUT_VAR STATUS_VAR command...: both streams together, and the status.
run() {
  local -n out=$1 rc=$2
  shift 2
  rc=0
  out=$("$@" 2>&1) || rc=$?
}

needs='The Scoffler needs an X11 display (XWayland) for its pop-ups; none was found.'
# A pure Wayland session (no X server at all), and one whose XWayland is not running.
for display in unset :65000; do
  if [ "$display" = unset ]; then
    run said status env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=wayland-0 "$program"
  else
    run said status env -u QT_QPA_PLATFORM DISPLAY="$display" WAYLAND_DISPLAY=wayland-0 "$program"
  fi
  [ "$status" -eq 1 ] || fail "DISPLAY $display on Wayland: status $status, not 1: $said"
  [ "$said" = "$needs" ] || fail "DISPLAY $display on Wayland said: $said"
done

run said status env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version
[ "$status" -eq 0 ] && [[ "$said" =~ ^scoffler\ [0-9]+\.[0-9]+ ]] || fail "scoffler --version: $status, $said"
run said status env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help
[ "$status" -eq 0 ] && [[ "$said" == Usage:\ scoffler* ]] || fail "scoffler --help: $status, $said"
run said status env -u DISPLAY -u WAYLAND_DISPLAY "$scoffle" --version
[ "$status" -eq 0 ] && [[ "$said" =~ ^scoffle\ [0-9]+\.[0-9]+ ]] || fail "scoffle --version: $status, $said"
[ ! -e "$tmp/insults.isl" ] || fail "asking for the version composed an insult"
echo "PASS: one line and status 1 on Wayland without X; --help and --version without a display"
