#!/usr/bin/env bash
# Whole-process figures for the tray program against the smallest Qt tray program, on a virtual
# display with an XEmbed tray host, no session bus, pop-ups off:
#   - start-up: from the start of the process to its icon embedded in the tray (median of RUNS);
#   - resident memory two seconds after the icon appeared (median of RUNS), and where it goes
#     (/proc/PID/smaps_rollup, and the private pages of each mapped file from /proc/PID/smaps);
#   - wake-ups (voluntary context switches of all threads) and CPU time while idle, sampled at
#     15 s, 30 s and IDLE seconds.
#   bench/shell/tray-bench.sh [BUILD_FOLDER]      (RUNS=10 IDLE=60 TOP=12 by default)
set -euo pipefail
build=${1:-build/dev}
runs=${RUNS:-10}
idle=${IDLE:-60}
top=${TOP:-12}
src=$(cd "$(dirname "$0")/../.." && pwd)
watch="$src/$build/tests/e2e/tray-watch"
scoffler="$src/$build/shell/scoffler"
minimal="$src/$build/bench/shell/minimal-tray"
for f in "$watch" "$scoffler" "$minimal"; do
  [ -x "$f" ] || { echo "missing $f: build the $build preset first" >&2; exit 1; }
done
((idle >= 30)) || { echo "IDLE must be at least 30" >&2; exit 2; }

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
ms() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e6 }'; }

# "field KiB" lines: the rollup's totals, then for each mapped file (anonymous mappings under their
# kind: [heap], [anon], [stack]) "rss:NAME KiB" for its resident pages and "own:NAME KiB" for its
# private dirty ones. Whether a clean page counts as shared or private depends on what else runs,
# so the resident pages of each file are the figure that compares between runs.
breakdown() {
  awk '/^(Rss|Pss|Shared_Clean|Shared_Dirty|Private_Clean|Private_Dirty|Anonymous):/ { print $1, $2 }' \
    "/proc/$1/smaps_rollup" | tr -d ':'
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anon]"; sub(".*/", "", name); next }
    /^Rss:/ { rss[name] += $2 }
    /^Private_Dirty:/ { own[name] += $2 }
    END { for (n in rss) if (rss[n] > 0) print "rss:" n, rss[n]; for (n in own) if (own[n] > 0) print "own:" n, own[n] }' \
    "/proc/$1/smaps"
}

declare -A figure
# One start of a program: its start-up time and its resident memory two seconds on.
start_once() {
  local name=$1 instance=$2 program=$3 run=$4 out ms pid
  out=$("$watch" start "$instance" 20000 "$program")
  read -r ms pid _ <<<"$out"
  sleep 2
  figure[$name,time$run]=$ms
  figure[$name,memory$run]=$(rss "$pid")
  kill "$pid"
  "$watch" gone "$instance" 5000 >/dev/null
}
# The starts of the two programs take turns, so a busy moment of the machine falls on both.
startups() {
  local run name times
  for ((run = 0; run < runs; run++)); do
    start_once scoffler scoffler "$scoffler" "$run"
    start_once minimal minimal-tray "$minimal" "$run"
  done
  for name in scoffler minimal; do
    times=$(for ((run = 0; run < runs; run++)); do echo "${figure[$name,time$run]}"; done | sort -n)
    figure[$name,start]=$(median <<<"$times")
    figure[$name,startrange]="$(head -1 <<<"$times")-$(tail -1 <<<"$times")"
    figure[$name,rss]=$(for ((run = 0; run < runs; run++)); do echo "${figure[$name,memory$run]}"; done | median)
  done
}

# Where the memory goes, then the wake-ups and CPU time of one start left idle.
idling() {
  local name=$1 instance=$2 program=$3 out pid
  out=$("$watch" start "$instance" 20000 "$program")
  read -r _ pid _ <<<"$out"
  sleep 2
  local field kib
  while read -r field kib; do figure[$name,$field]=$kib; done < <(breakdown "$pid")
  local cpu0 woke0
  cpu0=$(cpu "$pid")
  woke0=$(wakeups "$pid")
  sleep 15
  figure[$name,woke15]=$(($(wakeups "$pid") - woke0))
  sleep 15
  figure[$name,cpu30]=$(ms $(($(cpu "$pid") - cpu0)))
  sleep $((idle - 30))
  figure[$name,woke$idle]=$(($(wakeups "$pid") - woke0))
  figure[$name,cpu$idle]=$(ms $(($(cpu "$pid") - cpu0)))
  kill "$pid"
  "$watch" gone "$instance" 5000 >/dev/null
}

row() { printf '| %s | %s | %s |\n' "$1" "${figure[scoffler,$2]:-0}" "${figure[minimal,$2]:-0}"; }
# Resident and, in brackets, private dirty KiB of one mapped file.
librow() {
  printf '| %s, KiB resident (dirty) | %s (%s) | %s (%s) |\n' "$1" "${figure[scoffler,rss:$1]:-0}" \
    "${figure[scoffler,own:$1]:-0}" "${figure[minimal,rss:$1]:-0}" "${figure[minimal,own:$1]:-0}"
}

startups
idling scoffler scoffler "$scoffler"
idling minimal minimal-tray "$minimal"

echo "runs=$runs, idle=${idle}s, Qt $(pkg-config --modversion Qt6Widgets 2>/dev/null || echo '?'), $(nproc) CPUs"
echo
echo "| figure | scoffler | minimal-tray |"
echo "|---|---|---|"
row "start-up to icon, median ms" start
row "start-up range, ms" startrange
row "wake-ups idle 15 s" woke15
row "wake-ups idle ${idle} s" "woke$idle"
row "CPU idle 30 s, ms" cpu30
((idle == 30)) || row "CPU idle ${idle} s, ms" "cpu$idle"
row "RSS after start, median KiB" rss
for field in Rss Pss Shared_Clean Shared_Dirty Private_Clean Private_Dirty Anonymous; do
  row "smaps_rollup $field, KiB" "$field"
done
# The mapped files where the two programs differ most.
for key in "${!figure[@]}"; do
  if [[ $key == scoffler,rss:* ]]; then
    lib=${key#*,rss:}
    echo "$((${figure[$key]} - ${figure[minimal,rss:$lib]:-0})) $lib"
  fi
done | sort -rn | head -"$top" | while read -r _ lib; do librow "$lib"; done
