#!/usr/bin/env bash
# Installs the build into a temporary prefix (with a blank in its name, as a user's may have) and
# checks one thing the desktop relies on.
#   install_check.sh CHECK BUILD_DIR
set -euo pipefail
check=$1 build=$(realpath "$2")

fail() { echo "FAIL: $*" >&2; exit 1; }
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      [ "${CI:-}" = true ] && fail "$tool is missing"
      echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
      exit 77
    fi
  done
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/my apps"
install_build() { cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || fail "install: $(cat "$tmp/install.log")"; }

case "$check" in
menu-entry)
  require_tools desktop-file-validate
  install_build
  entry="$prefix/share/applications/scoffler.desktop"
  desktop-file-validate "$entry" || fail "desktop-file-validate found faults in the menu entry"
  # The launcher by its absolute path, so no PATH is needed; quoted as the format asks for a blank.
  grep -qxF "Exec=\"$prefix/bin/scoffler-launch\"" "$entry" || fail "Exec is not the installed launcher: $(grep ^Exec "$entry")"
  grep -qxF "TryExec=$prefix/bin/scoffler-launch" "$entry" || fail "TryExec is not the installed launcher: $(grep ^TryExec "$entry")"
  # Started as a menu would, with an empty PATH, the launcher fills the user's word folder.
  export XDG_DATA_HOME="$tmp/data"
  env -i HOME="$tmp" XDG_DATA_HOME="$XDG_DATA_HOME" "$prefix/bin/scoffler-launch" --version >"$tmp/out" 2>&1 ||
    fail "the launcher did not start the program: $(cat "$tmp/out")"
  [ -f "$prefix/share/scoffler/words/male.isl" ] || fail "no shipped word lists under share/scoffler/words"
  [ -f "$XDG_DATA_HOME/scoffler/male.isl" ] || fail "the launcher did not copy the lists to \$XDG_DATA_HOME/scoffler"
  echo "PASS: the menu entry is valid and names the installed launcher"
  ;;
*) fail "unknown check $check" ;;
esac
