#!/usr/bin/env bash
# Installs the build into a temporary prefix (with a blank in its name, as a user's may have) and
# checks one thing the desktop relies on.
#   install_check.sh CHECK BUILD_DIR
set -euo pipefail
check=$1 build=$(realpath "$2")

source "$(dirname "$0")/../support/tools.sh"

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
  # A per-user install (prefix ~/.local): the shipped lists stay in share/scoffler/words of the
  # prefix, the user's copy goes to $XDG_DATA_HOME/scoffler/ alone, and a second start copies nothing.
  prefix="$tmp/home/.local"
  install_build
  export XDG_DATA_HOME="$prefix/share"
  env -i HOME="$tmp/home" XDG_DATA_HOME="$XDG_DATA_HOME" "$prefix/bin/scoffler-launch" --version >"$tmp/out" 2>&1 ||
    fail "the per-user launcher did not start the program: $(cat "$tmp/out")"
  user=$(cd "$XDG_DATA_HOME/scoffler" && ls)
  [ "$user" = "$(printf '%s\n' fat.isl female.isl good.isl herma.isl male.isl skinny.isl smart.isl stupid.isl ugly.isl words)" ] ||
    fail "the user's word folder holds: $user"
  [ "$(ls "$XDG_DATA_HOME/scoffler/words" | wc -l)" -eq 9 ] || fail "the shipped lists are not all in share/scoffler/words"
  echo "edited" >"$XDG_DATA_HOME/scoffler/male.isl"
  env -i HOME="$tmp/home" XDG_DATA_HOME="$XDG_DATA_HOME" "$prefix/bin/scoffler-launch" --version >/dev/null 2>&1
  [ "$(cat "$XDG_DATA_HOME/scoffler/male.isl")" = edited ] || fail "a second start replaced the user's own list"
  echo "PASS: the menu entry is valid and names the installed launcher; the word lists go where they belong"
  ;;
man-pages)
  require_tools groff
  install_build
  man1="$prefix/share/man/man1"
  for page in scoffler scoffle; do
    [ -f "$man1/$page.1.gz" ] || fail "$page.1.gz is not installed"
    # groff's warnings are the faults man and lintian would show.
    warnings=$(zcat "$man1/$page.1.gz" | groff -man -ww -z 2>&1) || true
    [ -z "$warnings" ] || fail "$page.1: $warnings"
  done
  # Every option the programs' help prints is in their man page (roff writes "-" as "\-").
  options() { "$@" 2>&1 | grep -oE -- '--[a-z][a-z-]*' | sort -u; }
  check_page() {
    local page=$1 option text
    shift
    text=$(zcat "$man1/$page.1.gz" | sed 's/\\-/-/g')
    for option in $(options "$@"); do
      grep -qF -- "$option" <<<"$text" || fail "$page(1) does not name $option"
    done
  }
  check_page scoffler "$prefix/bin/scoffler" --help
  check_page scoffle "$prefix/bin/scoffle" --help
  check_page scoffle "$prefix/bin/scoffle" send --help
  echo "PASS: the man pages are clean roff and name every option --help prints"
  ;;
completion)
  require_tools bash
  [ -f /usr/share/bash-completion/bash_completion ] || { [ "${CI:-}" = true ] && fail "bash-completion is missing"; echo "SKIP: bash-completion is missing"; exit 77; }
  install_build
  file="$prefix/share/bash-completion/completions/scoffle"
  [ -f "$file" ] || fail "no bash completion installed where bash-completion looks"
  complete_words() {
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _scoffle scoffle "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"; printf "%s\n" "${COMPREPLY[@]}"' \
      _ "$file" "$@" | sort | tr '\n' ' '
  }
  [ "$(complete_words scoffle s)" = "send " ] || fail "scoffle s completes to: $(complete_words scoffle s)"
  [ "$(complete_words scoffle send --time)" = "--timeout --timeout-connect " ] ||
    fail "scoffle send --time completes to: $(complete_words scoffle send --time)"
  [ "$(complete_words scoffle send --tls s)" = "starttls " ] || fail "--tls s completes to: $(complete_words scoffle send --tls s)"
  # Every option scoffle send --help prints is offered.
  offered=$(complete_words scoffle send --)
  for option in $("$prefix/bin/scoffle" send --help 2>&1 | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    [[ " $offered" == *" $option "* ]] || fail "the completion does not offer $option"
  done
  [ -f "$prefix/share/zsh/vendor-completions/_scoffle" ] || fail "no zsh completion installed"
  echo "PASS: bash completes scoffle's commands, options and values"
  ;;
metainfo)
  require_tools appstreamcli
  install_build
  appstreamcli validate --no-net "$prefix/share/metainfo/org.example.scoffler.metainfo.xml" ||
    fail "appstreamcli validate found faults in the metainfo"
  echo "PASS: the AppStream metainfo validates"
  ;;
lintian)
  require_tools cpack lintian dpkg-shlibdeps fakeroot
  cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 || fail "cpack: $(cat "$tmp/cpack.log")"
  deb=$(ls "$tmp"/package/scoffler_*_amd64.deb) || fail "no scoffler_VERSION_amd64.deb: $(cat "$tmp/cpack.log")"
  contents=$(dpkg-deb -c "$deb")
  for path in usr/bin/scoffler usr/bin/scoffle usr/share/applications/scoffler.desktop usr/share/man/man1/scoffle.1.gz \
    usr/share/bash-completion/completions/scoffle usr/share/metainfo/org.example.scoffler.metainfo.xml \
    usr/share/scoffler/words/male.isl usr/share/icons/hicolor/scalable/apps/scoffler.svg; do
    grep -q " ./$path\$" <<<"$contents" || fail "the package lacks /$path"
  done
  dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "dpkg-shlibdeps gave no dependencies: $(dpkg-deb -f "$deb" Depends)"
  status=0
  lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 || status=$?
  grep -v 'root privileges' "$tmp/lintian.log" || true
  [ "$status" -eq 0 ] || fail "lintian found errors in $(basename "$deb")"
  echo "PASS: $(basename "$deb") holds what it should and lintian finds no errors"
  ;;
*) fail "unknown check $check" ;;
esac
