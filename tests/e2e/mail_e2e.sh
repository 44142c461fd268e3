#!/usr/bin/env bash
# The Scoffler on a virtual display with a tray host sends a Scoffle-o-gram: "Options" from the
# icon's menu, the server (127.0.0.1 and the port of a local aiosmtpd), the sender, a recipient
# and a subject typed in, "Send" pressed; the message arrives at the server with the archive's
# newest insult, and "mail.txt" holds its text.
#   mail_e2e.sh SCOFFLER TRAY_WATCH SMTP_SINK OUTPUT_FOLDER
set -euo pipefail
program=$(realpath "$1") watch=$(realpath "$2") sink=$(realpath "$3") out=$(realpath "$4")

source "$(dirname "$0")/desktop.sh"
require_tools Xvfb trayer xdotool import
start_scratch

# The SMTP server: aiosmtpd, writing each message it accepts, parsed, to $tmp/mail/<n>.json.
mkdir -p "$tmp/mail"
mkfifo "$tmp/sink-in"
/usr/bin/python3 "$sink" "$tmp/mail" <"$tmp/sink-in" >"$tmp/sink-port" 2>"$tmp/sink.log" &
pids+=($!)
exec 5>"$tmp/sink-in"
port_known() { [ -s "$tmp/sink-port" ]; }
within 100 port_known || fail "the SMTP server did not start: $(cat "$tmp/sink.log")"
port=$(head -n 1 "$tmp/sink-port")

start_display
use_xembed_tray

words="$tmp/words"
write_word_lists "$words"
archive="$words/insults.isl"

start_tray
(cd "$words" && exec "$program") >"$tmp/scoffler.log" 2>&1 &
scoffler=$!
pids=("$scoffler" "${pids[@]}")
within 100 stable_icon || fail "the icon was not embedded in the tray: $(cat "$tmp/scoffler.log")"

# "Options" is the menu's second entry.
menu_open() { xdotool search --onlyvisible --classname scoffler 2>/dev/null | grep -qv -e "^$((icon))\$"; }
open_icon_menu "$icon" || fail "no menu after a right click on the icon"
xdotool key Down Down Return
find_options() { options=$(xdotool search --onlyvisible --name '^Options$' 2>/dev/null | head -n 1) && [ -n "$options" ]; }
within 100 find_options || fail "no Options window from the menu"
xdotool windowfocus --sync "$options" 2>/dev/null || true

# Typed as a user would, through the fields' mnemonics.
type_into() { xdotool key "$1" && sleep 0.2 && xdotool type --delay 15 "$2" && sleep 0.1; }
xdotool key alt+o && sleep 0.3
type_into alt+s "127.0.0.1:$port"
type_into alt+n "Kelverin"
type_into alt+d "kelverin@example.org"
xdotool key alt+m && sleep 0.3
type_into alt+t "victim@example.org"
type_into alt+u "Insulted"
import -window root "$out/e2e-mail-page.png"
xdotool key alt+n

arrived() { [ -f "$tmp/mail/0.json" ]; }
within 150 arrived || fail "no message at the server: $(cat "$tmp/scoffler.log" "$tmp/sink.log")"
import -window root "$out/e2e-mail-sent.png"
newest=$(tail -n 1 "$archive" | tr -d '\r')
/usr/bin/python3 - "$tmp/mail/0.json" "$newest" <<'PY' || fail "the message is not the one sent"
import json, sys
message = json.load(open(sys.argv[1]))
lines = message["text"].split("\n")
assert message["rcpt_tos"] == ["victim@example.org"], message
assert message["mail_from"] == "kelverin@example.org", message
assert message["subject"] == "Insulted", message
assert lines[0] == sys.argv[2], (lines, sys.argv[2])
assert lines[1:5] == ["", "", "", ""] and lines[5] == "*" * 50, lines
assert not message["defects"], message
PY
grep -q "^\*\{50\}"$'\r'"$" "$words/mail.txt" || fail "mail.txt does not hold the message text"

# Esc closes the Options window like its Cancel button (the focus went with the status window,
# and there is no window manager to give it back); then "&Close" from the menu.
xdotool windowfocus --sync "$options" 2>/dev/null || true
xdotool key Escape
options_closed() { ! xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1; }
within 50 options_closed || fail "the Options window stayed open after Esc"
open_icon_menu "$icon" || fail "no menu after a right click on the icon"
xdotool key c
ended() { ! kill -0 "$scoffler" 2>/dev/null; }
within 100 ended || fail "the program did not end after \"&Close\""
echo "PASS: sent from the mail page, \"$newest\" arrived at the server"
