# bash completion for vorlu-tee: commands, subcommands, options, and the
# words of options that take one of a few.
_vorlu_tee() {
  local cur prev words cword
  _init_completion || return

  local -A subcommands=(
    [sm2]="keygen pubkey sign verify encrypt decrypt"
    [sm4]="encrypt decrypt"
    [km]="keygen sign verify pubkey delete"
  )
  local commands="random sm2 sm3 sm4 store fetch update delete list km demo"

  # The command and subcommand typed so far.
  local i command="" sub=""
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *)
        if [[ -z $command ]]; then
          command=${words[i]}
        elif [[ -z $sub && -n ${subcommands[$command]:-} ]]; then
          sub=${words[i]}
        fi
        ;;
    esac
  done

  case $prev in
    -i | --in | -o | --out | --pubout | -k | --key | --pubkey | -s | --sig | --key-file | --iv-file)
      # --key of sm4 is hex, of sm2 a file.
      if [[ $command == sm4 && ($prev == -K || $prev == --key) ]]; then return; fi
      _filedir
      return
      ;;
    --format)
      case $command in
        random) COMPREPLY=($(compgen -W "hex raw" -- "$cur")) ;;
        sm2) [[ $sub == encrypt || $sub == decrypt ]] && COMPREPLY=($(compgen -W "raw hex der" -- "$cur")) ||
          COMPREPLY=($(compgen -W "hex pem der" -- "$cur")) ;;
        km) COMPREPLY=($(compgen -W "hex pem der" -- "$cur")) ;;
      esac
      return
      ;;
    --inform)
      COMPREPLY=($(compgen -W "raw hex der" -- "$cur"))
      return
      ;;
    -m | --mode)
      COMPREPLY=($(compgen -W "cbc ecb" -- "$cur"))
      return
      ;;
    -K | --iv)
      return
      ;;
  esac

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands --help --version --quiet" -- "$cur"))
    return
  fi
  if [[ -n ${subcommands[$command]:-} && -z $sub ]]; then
    COMPREPLY=($(compgen -W "${subcommands[$command]:-} --help" -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    # The options the command's own --help lists.
    local help
    help=$("${words[0]}" $command $sub --help 2>/dev/null)
    COMPREPLY=($(compgen -W "$(grep -oE -- '--?[A-Za-z][A-Za-z-]*' <<<"$help" | sort -u) --quiet" -- "$cur"))
    return
  fi
  case $command in
    sm3) _filedir ;;
  esac
} && complete -F _vorlu_tee vorlu-tee
