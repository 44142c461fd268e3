#!/usr/bin/env bash
# The SMTP password in a real secret store: gnome-keyring-daemon, unlocked for the test, on a
# private D-Bus session; then a session bus without the Secret Service, one whose Secret Service
# never answers, and no bus at all.
# Usage: keychain_test.sh KEYCHAIN_TESTS_BINARY
set -euo pipefail
binary=$1

source "$(dirname "$0")/../support/tools.sh"
require_tools dbus-run-session dbus-daemon dbus-send gnome-keyring-daemon secret-tool

# Everything the keyring and the bus write stays in the scratch folder, never the user's home.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# QtKeychain picks KWallet on a KDE desktop; here it is the Secret Service.
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION

echo "--- with gnome-keyring-daemon"
SCOFFLER_KEYCHAIN_TEST=1 dbus-run-session -- bash -c '
  set -euo pipefail
  printf %s test-unlock | gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
  keyring=$!
  trap "kill $keyring 2>/dev/null || true; wait $keyring 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  "$0" --gtest_filter="WithStore.*"
  found=$(secret-tool lookup user smtp:bob@127.0.0.1:2525 server scoffler)
  [ "$found" = seen-by-secret-tool ] || { echo "FAIL: secret-tool found \"$found\"" >&2; exit 1; }
' "$binary" || { cat "$HOME/keyring.log" >&2 || true; fail "the test with a secret store"; }

echo "--- a session bus without the Secret Service"
cat >"$tmp/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
dbus-run-session --config-file="$tmp/bus.conf" -- "$binary" --gtest_filter='WithoutStore.*' ||
  fail "the test on a bus without the Secret Service"

echo "--- a Secret Service that never answers"
# The bus starts it on the first call, and it never takes its name, so every call waits.
mkdir -p "$tmp/services"
printf '#!/bin/sh\necho $$ >"%s/silent.pid"\nexec sleep 600 </dev/null >/dev/null 2>&1\n' "$tmp" >"$tmp/silent.sh"
chmod +x "$tmp/silent.sh"
printf '[D-BUS Service]\nName=org.freedesktop.secrets\nExec=%s/silent.sh\n' "$tmp" \
  >"$tmp/services/org.freedesktop.secrets.service"
sed "s|<listen>|<servicedir>$tmp/services</servicedir><listen>|" "$tmp/bus.conf" >"$tmp/silent.conf"
trap '[ -s "$tmp/silent.pid" ] && kill "$(cat "$tmp/silent.pid")" 2>/dev/null; rm -rf "$tmp"' EXIT
SCOFFLER_SILENT_STORE_TEST=1 dbus-run-session --config-file="$tmp/silent.conf" -- "$binary" --gtest_filter='SilentStore.*' ||
  fail "the test with a Secret Service that never answers"

echo "--- no session bus"
DBUS_SESSION_BUS_ADDRESS=disabled: "$binary" --gtest_filter='WithoutStore.*' || fail "the test without a session bus"
echo "PASS"
