#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, and only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config make
  qt6-base-dev qt6-svg-dev libsodium-dev libxcb1-dev fonts-dejavu-core
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev llvm-14
  python3 python3-aiosmtpd
  xvfb xauth trayer xdotool imagemagick x11-utils x11-xserver-utils xclip dbus-daemon
  # mail submission: TLS, the desktop's secret store, and the peers the tests and benchmarks use
  libssl-dev openssl qtkeychain-qt6-dev gnome-keyring libsecret-tools stunnel4 msmtp curl
  # desktop checks: a window manager, accessibility (Qt's own, switched on in tests), packaging and metadata tools
  openbox at-spi2-core python3-pyatspi qt6-base-private-dev lintian desktop-file-utils appstream dpkg-dev fakeroot file
  bash-completion clang-format strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "error: packages missing (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi
# sudo resets the environment, so the front end goes on the command line.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
