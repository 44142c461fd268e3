#!/usr/bin/env bash
# `scoffle 500` as a whole process, on the shipped word lists in a temporary word folder with a
# temporary settings folder. At one insult per clock millisecond the floor is about 0.5 s.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$src/build/ci/cli/scoffle}
[ -x "$bin" ] || { echo "scoffle500: no scoffle at $bin (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/words" "$work/config"
cp "$src"/data/*.isl "$work/words/"
cd "$work/words"
export XDG_CONFIG_HOME="$work/config"

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine --warmup 1 --runs 10 --prepare 'rm -f insults.isl' "'$bin' 500 >/dev/null"
else
  for run in 1 2 3 4 5; do
    rm -f insults.isl
    start=$(date +%s.%N)
    "$bin" 500 >/dev/null
    end=$(date +%s.%N)
    echo "run $run: $(echo "$end - $start" | bc -l | cut -c1-6) s"
  done
  echo "archive lines: $(wc -l <insults.isl)"
fi
