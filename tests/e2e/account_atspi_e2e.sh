#!/usr/bin/env bash
# What a screen reader hears of the Account dialog's Test, through Qt's own AT-SPI bridge: Alt+O
# and Alt+A open the dialog from the Options window, Alt+T tests, and the events a screen reader
# listens for arrive: the outcome line's new name, and the new description of the Test button
# (which a screen reader speaks for the focused control), both the outcome's text.
#   account_atspi_e2e.sh SCOFFLER TRAY_WATCH
set -euo pipefail
program=$(realpath "$1") watch=$(realpath "$2")

source "$(dirname "$0")/desktop.sh"
require_tools Xvfb trayer xdotool dbus-run-session /usr/libexec/at-spi-bus-launcher
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || require_tools python3-pyatspi
start_scratch
start_display
start_tray

words="$tmp/words"
write_word_lists "$words"
cat >"$tmp/inside.sh" <<'INSIDE'
set -euo pipefail
source "$DESKTOP_SH"
open_options_for_atspi
sleep 1
xdotool key alt+o && sleep 0.5 && xdotool key alt+a && sleep 1.5
/usr/bin/python3 - <<'PY'
import subprocess, sys
import pyatspi
from gi.repository import GLib

def find(node, test, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if test(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), test, depth + 1)
            if found is not None:
                return found
    except Exception:
        pass
    return None

names, descriptions = [], []
def heard(event):
    try:
        if event.type.endswith("accessible-name") and event.source.getRoleName() == "label":
            names.append(event.source.name)
        elif event.type.endswith("accessible-description") and event.source.name == "Test the account":
            descriptions.append(event.source.description)
    except Exception:
        pass

def press():
    subprocess.run(["xdotool", "key", "alt+t"])
    return False

def done():
    return bool(descriptions)

def stop():
    if done() or stop.ticks > 100:
        pyatspi.Registry.stop()
        return False
    stop.ticks += 1
    return True
stop.ticks = 0

account = find(pyatspi.Registry.getDesktop(0), lambda n: n.getRoleName() == "dialog" and n.name == "Account")
if account is None:
    sys.exit("Alt+A did not open the Account dialog")
pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name",
                                       "object:property-change:accessible-description")
GLib.timeout_add(500, press)
GLib.timeout_add(100, stop)
pyatspi.Registry.start()
if not descriptions:
    sys.exit("no description change of the Test button was heard; names heard: %r" % names)
outcome = find(account, lambda n: n.getRoleName() == "label" and n.name == descriptions[-1])
if not descriptions[-1] or descriptions[-1] == "Testing..." or outcome is None:
    sys.exit("the Test button's description %r is not the outcome line's name" % descriptions[-1])
if descriptions[-1] not in names:
    sys.exit("the outcome line's name change was not heard: %r" % names)
print("PASS: after Test the outcome line and the Test button both told a screen reader: %r" % descriptions[-1])
PY
INSIDE
DESKTOP_SH="$(dirname "$(realpath "$0")")/desktop.sh" PROGRAM="$program" WATCH="$watch" tmp="$tmp" \
  dbus-run-session -- bash "$tmp/inside.sh"
