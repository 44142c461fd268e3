#!/usr/bin/env bash
# A screen reader's road through the Options window: on a virtual display with a session bus and
# the AT-SPI registry, the Send button is found by its name through AT-SPI and pressed, and the
# outcome line, read back the same way, says "No address!".
#   atspi_e2e.sh SCOFFLER TRAY_WATCH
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
/usr/bin/python3 - <<'PY'
import sys, time
import pyatspi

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

def wait_for(test, what):
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        found = find(desktop, test)
        if found is not None:
            return found
        time.sleep(0.1)
    sys.exit("not found through AT-SPI: " + what)

is_options = lambda n: n.getRoleName() in ("dialog", "frame") and n.name == "Options"
options = wait_for(is_options, "the Options window")
send = find(options, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Send")
if send is None:
    sys.exit("no push button named Send in the Options window")
action = send.queryAction()
names = [action.getName(i) for i in range(action.nActions)]
index = names.index("Press") if "Press" in names else 0
action.doAction(index)
for _ in range(50):
    if find(options, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == "No address!") is not None:
        print("PASS: Send found by name and pressed through AT-SPI; the outcome reads \"No address!\"")
        sys.exit(0)
    time.sleep(0.1)
sys.exit("the outcome line does not read \"No address!\" after the press")
PY
INSIDE
DESKTOP_SH="$(dirname "$(realpath "$0")")/desktop.sh" PROGRAM="$program" WATCH="$watch" tmp="$tmp" \
  dbus-run-session -- bash "$tmp/inside.sh"
