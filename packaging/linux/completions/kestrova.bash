# bash completion for kestrova

_kestrova() {
  local cur prev words cword
  _init_completion || return

  local commands="render preview probe ipc status cancel clean"
  local restoring="--preset --scale --fps --deinterlace --no-deinterlace --no-ivtc --no-reuse --json"
  local command="" word
  for word in "${words[@]:1:cword-1}"; do
    case "$word" in
      render | preview | probe | ipc | status | cancel | clean) command="$word"; break ;;
    esac
  done

  case "$prev" in
    --preset) COMPREPLY=($(compgen -W "vhs lowres anime fps60" -- "$cur")); return ;;
    --scale) COMPREPLY=($(compgen -W "2 4" -- "$cur")); return ;;
    --fps) COMPREPLY=($(compgen -W "60 2x 120" -- "$cur")); return ;;
    --cluster) COMPREPLY=($(compgen -W "slurm" -- "$cur")); return ;;
    --output | --work-dir) _filedir; return ;;
    --at | --segment-frames | --partition) return ;;
  esac

  local options
  case "$command" in
    render) options="$restoring --no-resume --segment-frames --output --cluster --partition --work-dir --detach --help" ;;
    preview) options="$restoring --at --help" ;;
    status) options="--json --help" ;;
    probe | cancel | ipc | clean) options="--help" ;;
    "") options="--help --version --automation" ;;
  esac

  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -z "$command" ]]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    _filedir
    COMPREPLY+=($(compgen -W "$commands" -- "$cur"))
  elif [[ "$command" != ipc && "$command" != clean ]]; then
    _filedir
  fi
} && complete -F _kestrova kestrova
