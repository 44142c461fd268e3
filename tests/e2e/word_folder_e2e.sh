#!/usr/bin/env bash
# scoffle in a folder without word lists, as an installed user runs it in the home folder: the
# user's word folder, made from the shipped lists the first time and kept after; with no shipped
# lists to be found, one line that names every folder looked in and status 1.
#   word_folder_e2e.sh SCOFFLE
set -euo pipefail
scoffle=$(realpath "$1")
source "$(dirname "$0")/desktop.sh"
start_scratch
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$HOME"
cd "$HOME"

"$scoffle" 3 >"$tmp/out" 2>"$tmp/err" || fail "scoffle 3 in the home folder: $(cat "$tmp/err")"
[ "$(wc -l <"$tmp/out")" -eq 3 ] || fail "scoffle 3 printed $(wc -l <"$tmp/out") lines: $(cat "$tmp/out" "$tmp/err")"
words="$XDG_DATA_HOME/scoffler"
[ "$(ls "$words"/*.isl | wc -l)" -eq 10 ] || fail "the user's word folder holds $(ls "$words")"
[ "$(wc -l <"$words/insults.isl")" -eq 3 ] || fail "the archive is not in the user's word folder"
[ ! -e "$HOME/insults.isl" ] || fail "scoffle archived into the home folder"
printf 'edited\r\n' >"$words/male.isl"
"$scoffle" 1 >/dev/null 2>"$tmp/err" || fail "a second scoffle failed: $(cat "$tmp/err")"
[ "$(cat "$words/male.isl")" = $'edited\r' ] || fail "a second run replaced the user's own list"

# A program with no shipped lists beside it, and no user's folder yet.
mkdir -p "$tmp/prefix/bin"
cp "$scoffle" "$tmp/prefix/bin/scoffle"
export XDG_DATA_HOME="$tmp/data2"
if "$tmp/prefix/bin/scoffle" 1 >"$tmp/out" 2>"$tmp/err"; then fail "scoffle without any lists succeeded"; fi
for folder in "$HOME/" "$XDG_DATA_HOME/scoffler/" "$tmp/prefix/share/scoffler/words"; do
  grep -qF "$folder" "$tmp/err" || fail "the error does not name $folder: $(cat "$tmp/err")"
done
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "more than one line: $(cat "$tmp/err")"
echo PASS
