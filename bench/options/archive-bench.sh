#!/usr/bin/env bash
# The Options window's opening with a 10-line and a 1,000,000-line archive (and a 100-line one,
# whose list is as full to paint as the big one's): time from Show to the first paint (median of
# RUNS) and resident memory after it and once all is read, on the window's first page and with
# the Archive page shown; then how live the window stays while Generate makes GENERATE insults.
#   bench/options/archive-bench.sh [BUILD_FOLDER]      (RUNS=10 GENERATE=100000 by default)
# The last line: Generate of 1,000 insults beside the 1,000,000-line archive.
set -euo pipefail
build=${1:-build/dev}
runs=${RUNS:-10}
generate=${GENERATE:-100000}
src=$(cd "$(dirname "$0")/../.." && pwd)
case $build in /*) ;; *) build="$src/$build" ;; esac
driver="$build/bench/options/options-open"
[ -x "$driver" ] || { echo "missing $driver: build the $build preset first" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime"
export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$tmp/config" "$tmp/runtime" && chmod 700 "$tmp/runtime"

# One word folder per archive size, the archive made of insults of the usual length.
make_folder() {
  local folder=$1 lines=$2
  mkdir -p "$folder"
  cp "$src"/data/*.isl "$folder"/
  awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "He is a rather smelly and very dim bloke number %d !\r\n", i }' \
    >"$folder/insults.isl"
}
make_folder "$tmp/small" 10
# A list full of lines to paint, as with the big archive, but a small file.
make_folder "$tmp/full" 100
make_folder "$tmp/big" 1000000

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

# Prints "<median ms> <median KiB after> <median KiB growth>" for one folder and page.
summary() {
  local file=$1
  printf '%s %s %s %s\n' "$(cut -d' ' -f1 "$file" | median)" "$(cut -d' ' -f3 "$file" | median)" \
    "$(awk '{ print $3 - $2 }' "$file" | median)" "$(cut -d' ' -f4 "$file" | median)"
}

printf '%-10s %10s %10s %10s %12s %10s %14s\n' "page" "lines" "open ms" "RSS MiB" "growth MiB" "ms ratio" \
  "all read MiB"
for page in first archive; do
  arg=$([ "$page" = archive ] && echo archive || echo "")
  : >"$tmp/small.$page" && : >"$tmp/full.$page" && : >"$tmp/big.$page"
  # Taking turns, so that the machine's load falls on all alike.
  for ((run = 0; run < runs; run++)); do
    for size in small full big; do
      (cd "$tmp/$size" && "$driver" $arg 2>/dev/null) >>"$tmp/$size.$page"
    done
  done
  read -r small_ms small_rss small_growth small_all < <(summary "$tmp/small.$page")
  read -r full_ms full_rss full_growth full_all < <(summary "$tmp/full.$page")
  read -r big_ms big_rss big_growth big_all < <(summary "$tmp/big.$page")
  for row in "10 $small_ms $small_rss $small_growth $small_all" "100 $full_ms $full_rss $full_growth $full_all" \
    "1000000 $big_ms $big_rss $big_growth $big_all"; do
    read -r lines ms rss grow all <<<"$row"
    awk -v p="$page" -v l="$lines" -v ms="$ms" -v r="$rss" -v g="$grow" -v s="$small_ms" -v a="$all" \
      'BEGIN { printf "%-10s %10s %10.1f %10.1f %12.1f %10.2f %14.1f\n", p, l, ms, r / 1024, g / 1024, ms / s, a / 1024 }'
  done
  awk -v a="$small_all" -v b="$big_all" -v p="$page" \
    'BEGIN { printf "%-10s memory of 1,000,000 lines over 10, all read: %+.1f MiB\n", p, (b - a) / 1024 }'
done

read -r total longest < <(cd "$tmp/small" && "$driver" generate "$generate" 2>/dev/null)
echo "Generate $generate insults: $total ms, the event loop waited at most $longest ms"
# With the big archive, the list must take in the new lines without reading the old ones again.
read -r total longest < <(cd "$tmp/big" && "$driver" generate 1000 2>/dev/null)
echo "Generate 1000 insults beside 1,000,000 lines: $total ms, the event loop waited at most $longest ms"
