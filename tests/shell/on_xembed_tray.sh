#!/usr/bin/env bash
# Runs a command on a virtual display with an XEmbed tray (trayer) and no session bus, so Qt makes
# its own XEmbed icon there.
#   on_xembed_tray.sh COMMAND [ARGS...]
set -euo pipefail
source "$(dirname "$0")/../e2e/desktop.sh"
require_tools Xvfb trayer
start_scratch
start_display
use_xembed_tray
start_tray
export QT_QPA_PLATFORM=xcb SCOFFLER_TEST_XEMBED_TRAY=1
status=0
"$@" || status=$?
exit "$status"
