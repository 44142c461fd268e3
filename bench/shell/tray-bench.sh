#!/usr/bin/env bash
# Whole-process figures for the tray program against the smallest Qt tray program, on a virtual
# display with an XEmbed tray host:
#   - start-up: from the start of the process to its icon embedded in the tray (median of RUNS);
#   - resident memory two seconds after the icon appeared;
#   - CPU time used while idle for IDLE seconds (pop-ups off).
#   bench/shell/tray-bench.sh [BUILD_FOLDER]      (RUNS=10 IDLE=60 by default)
set -euo pipefail
build=${1:-build/dev}
runs=${RUNS:-10}
idle=${IDLE:-60}
src=$(cd "$(dirname "$0")/../.." && pwd)
watch="$src/$build/tests/e2e/tray-watch"
scoffler="$src/$build/shell/scoffler"
minimal="$src/$build/bench/shell/minimal-tray"
for f in "$watch" "$scoffler" "$minimal"; do
  [ -x "$f" ] || { echo "missing $f: build the $build preset first" >&2; exit 1; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/displayfd" 2>/dev/null &
pids+=($!)
read -r -t 20 number <"$tmp/displayfd"
export DISPLAY=":$number" DBUS_SESSION_BUS_ADDRESS=disabled: XDG_CONFIG_HOME="$tmp/config"
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$tmp/words" "$tmp/config" "$tmp/runtime" && chmod 700 "$tmp/runtime"
trayer --edge top --align right --widthtype request --height 24 --SetDockType false --transparent false \
  >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
cp "$src"/data/*.isl "$tmp/words"/ 2>/dev/null || for f in male female herma smart stupid fat skinny good ugly; do
  printf 'word\r\nother\r\n' >"$tmp/words/$f.isl"
done
cd "$tmp/words"

# The process's resident memory in KiB; the CPU time of all its threads in nanoseconds; the
# number of times its threads were woken (voluntary context switches).
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ t += $1 } END { printf "%d\n", t }'; }
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

report() {
  local name=$1 instance=$2 program=$3 times=() memory=() out pid
  for ((run = 0; run < runs; run++)); do
    out=$("$watch" start "$instance" 20000 "$program")
    read -r ms pid _ <<<"$out"
    sleep 2
    times+=("$ms")
    memory+=("$(rss "$pid")")
    kill "$pid"
    "$watch" gone "$instance" 5000 >/dev/null
  done
  out=$("$watch" start "$instance" 20000 "$program")
  read -r _ pid _ <<<"$out"
  sleep 2
  local before after woke
  before=$(cpu "$pid")
  woke=$(wakeups "$pid")
  sleep "$idle"
  after=$(cpu "$pid")
  woke=$(($(wakeups "$pid") - woke))
  kill "$pid"
  "$watch" gone "$instance" 5000 >/dev/null
  printf '%-13s start-up to icon %6.1f ms (min %s, max %s)  RSS %6s KiB  idle: CPU %s ms, %s wake-ups in %s s\n' \
    "$name" "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${times[@]}" | sort -n | head -1)" \
    "$(printf '%s\n' "${times[@]}" | sort -n | tail -1)" "$(printf '%s\n' "${memory[@]}" | median)" \
    "$(awk -v ns=$((after - before)) 'BEGIN { printf "%.2f", ns / 1e6 }')" "$woke" "$idle"
}

echo "runs=$runs, idle=${idle}s, Qt $(pkg-config --modversion Qt6Widgets 2>/dev/null || echo '?'), $(nproc) CPUs"
report scoffler scoffler "$scoffler"
report minimal-tray minimal-tray "$minimal"
