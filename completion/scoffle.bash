# bash completion for scoffle, the Scoffler's command-line companion.
_scoffle() {
  local cur prev words cword
  _init_completion || return

  if [[ $cword -eq 1 ]]; then
    mapfile -t COMPREPLY < <(compgen -W 'send --help --version' -- "$cur")
    return
  fi
  [[ ${words[1]} == send ]] || return

  case $prev in
  --server) _known_hosts_real -- "$cur"; return ;;
  --tls) mapfile -t COMPREPLY < <(compgen -W 'none starttls tls' -- "$cur"); return ;;
  --attach | --cafile | --password-file) _filedir; return ;;
  --password-command) mapfile -t COMPREPLY < <(compgen -c -- "$cur"); return ;;
  --port | --from | --from-name | --to | --cc | --bcc | --subject | --header | --timeout-connect | --timeout | --user)
    return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--server --port --from --from-name --to --cc --bcc --subject --attach
      --header --timeout-connect --timeout --verbose --tls --cafile --user --password-file --password-command
      --help' -- "$cur")
    return
  fi
  _filedir
}
complete -F _scoffle scoffle
