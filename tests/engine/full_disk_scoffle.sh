#!/bin/bash
# Eight real `scoffle 100000` append to one archive on a small tmpfs until it is full: no NUL byte
# may appear, every insult a scoffle printed must be in the archive, and each one stops saying why.
# Usage: full_disk_scoffle.sh SCOFFLE DATA_DIR
set -u
scoffle=$1
data=$2
if [ "$(id -u)" = 0 ]; then ns=(unshare -m --propagation private); else ns=(unshare -Urm --propagation private); fi
if ! "${ns[@]}" true 2>/dev/null; then
  echo "no mount namespace can be made here: skipped"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir "$out/disk"
SCOFFLE=$scoffle DATA=$data OUT=$out "${ns[@]}" bash -c '
  set -u
  mount -t tmpfs -o size=256k scoffler-test "$OUT/disk" || exit 77
  cp "$DATA"/*.isl "$OUT/disk/"
  cd "$OUT/disk"
  export XDG_CONFIG_HOME=$OUT/config
  for i in 1 2 3 4 5 6 7 8; do
    "$SCOFFLE" 100000 >"$OUT/out.$i" 2>"$OUT/err.$i" &
  done
  wait
  cp insults.isl "$OUT/archive"
'
status=$?
[ $status = 77 ] && { echo "no tmpfs could be mounted: skipped"; exit 77; }
[ $status = 0 ] || { echo "the run failed: $status"; exit 1; }

fail=0
if [ "$(tr -d '\000' <"$out/archive" | wc -c)" != "$(wc -c <"$out/archive")" ]; then
  echo "NUL bytes in the archive"
  fail=1
fi
for i in 1 2 3 4 5 6 7 8; do
  expected="scoffle: The insult was not added to the archive $out/disk/insults.isl: No space left on device"
  if [ "$(cat "$out/err.$i")" != "$expected" ]; then
    echo "scoffle $i said: $(cat "$out/err.$i")"
    fail=1
  fi
done
# Each printed insult as often in the archive as it was printed, at least.
missing=$(awk 'FNR == 1 { file++ } { sub(/\r$/, "") } file == 1 { archived[$0]++; next } { printed[$0]++ }
  END { for (line in printed) if (printed[line] > archived[line]) print printed[line] - archived[line] " x " line }' \
  "$out/archive" "$out"/out.*)
if [ -n "$missing" ]; then
  echo "printed but not archived:"
  echo "$missing"
  fail=1
fi
printed=$(cat "$out"/out.* | wc -l)
echo "$printed insults printed, $(wc -l <"$out/archive") lines archived"
[ "$printed" -gt 0 ] || fail=1
exit $fail
