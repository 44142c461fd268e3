#!/usr/bin/env bash
# Installs the Debian package into a minimal Debian 12 chroot, runs `scoffle 3` and
# `scoffler --version` there, and removes the package again. Needs root and debootstrap; not part
# of `make test`, as it downloads the dependencies from the Debian mirror apt is set up with.
#   scripts/deb-chroot-check.sh [DEB] [CHROOT]
# CHROOT (default /var/tmp/scoffler-chroot/bookworm) is made with debootstrap when it is missing
# and kept for the next run; the package leaves nothing in it.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "${1:-$(ls "$src"/build/dev/scoffler_*_amd64.deb | tail -n 1)}")
root=${2:-/var/tmp/scoffler-chroot/bookworm}

[ "$(id -u)" -eq 0 ] || { echo "error: run as root (chroot and debootstrap need it)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "error: debootstrap is missing (apt-get install debootstrap)" >&2; exit 1; }

# The mirror apt already uses (one-line or deb822 sources).
mirror=$(grep -hoE '(^deb|^URIs:) +https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/* \
  2>/dev/null | grep -oE 'https?://[^ ]+' | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "== debootstrap --variant=minbase bookworm $root $mirror"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >/tmp/scoffler-debootstrap.log 2>&1 ||
    { tail -n 20 /tmp/scoffler-debootstrap.log >&2; exit 1; }
fi

mounts=()
cleanup() {
  local m
  for ((m = ${#mounts[@]} - 1; m >= 0; m--)); do umount "${mounts[m]}" 2>/dev/null || true; done
  rm -f "$root/tmp/$(basename "$deb")" "$root/tmp/install.log"
}
trap cleanup EXIT
for m in proc dev dev/pts; do
  mount --bind "/$m" "$root/$m"
  mounts+=("$root/$m")
done
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$root/tmp/"

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== Debian $(cat "$root/etc/debian_version") chroot at $root"
echo "== apt-get install ./$(basename "$deb")"
in_root apt-get update -q >/dev/null
# The package alone, before its dependencies come: what the mirror must supply.
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$root/tmp/install.log"
grep -E "^(The following NEW|[0-9]+ upgraded|Setting up scoffler)" "$root/tmp/install.log" ||
  true
in_root dpkg-query -W -f='installed: ${Package} ${Version} ${Status}\n' scoffler

echo "== scoffle 3 (in a fresh word folder with the shipped lists)"
in_root sh -c 'set -e; d=$(mktemp -d); cp /usr/share/scoffler/words/*.isl "$d"; cd "$d"
  XDG_CONFIG_HOME="$d/config" scoffle 3; echo "archive: $(wc -l < insults.isl) lines"; rm -rf "$d"'
echo "== scoffler --version"
in_root scoffler --version
echo "== man -w scoffle, completion"
in_root sh -c 'ls /usr/share/man/man1/scoffle.1.gz /usr/share/bash-completion/completions/scoffle'

echo "== apt-get purge scoffler, then autoremove"
in_root apt-get purge -y -q scoffler | grep -E '^(Removing|Purging)' || true
in_root apt-get autoremove --purge -y -q >/dev/null
if in_root dpkg-query -W scoffler >/dev/null 2>&1 || [ -e "$root/usr/share/scoffler" ] || [ -e "$root/usr/bin/scoffler" ]; then
  echo "FAIL: the package left something behind" >&2
  exit 1
fi
echo "PASS: installed, ran and removed cleanly"
