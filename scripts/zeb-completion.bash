# bash completion for zeb: its commands, each command's options, machine
# kinds for `zeb columns`, and files (modules, songs, folders) elsewhere.
# Installed as share/bash-completion/completions/zeb.
_zeb() {
  local cur prev command
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local commands="render play info validate picture build decompile columns import export"
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  command="${COMP_WORDS[1]}"
  local options
  case "$command" in
    render) options="-o --output -q --quiet --float -f --force --ticks --from --to --threads --mute --solo --stems" ;;
    play) options="--from --to --loop --repeat --watch --threads --device --list-devices" ;;
    info) options="--json --graph" ;;
    validate) options="-q --quiet" ;;
    picture) options="-o --output --width --ticks --from --to --bars -f --force -q --quiet" ;;
    build) options="-o --output -f --force" ;;
    decompile) options="-o --output -f --force --bytes --pattern-rows" ;;
    import) options="-o --output -f --force --ticks-per-beat" ;;
    export) options="-o --output -f --force" ;;
    columns)
      COMPREPLY=($(compgen -W "master synth drums sampler delay distortion equalizer filter flanger reverb --help" -- "$cur"))
      return ;;
  esac
  case "$prev" in
    --ticks|--from|--to|--threads|--repeat|--mute|--solo|--width|--pattern-rows|--device|--ticks-per-beat) return ;;
    --stems) COMPREPLY=($(compgen -d -- "$cur")); return ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options --help --version" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _zeb zeb
