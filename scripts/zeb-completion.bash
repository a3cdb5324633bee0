# bash completion for zeb: its commands, each command's options, machine
# kinds for `zeb columns`, a song's sections after --from and --to and its
# machines after --mute, --solo and --pattern, and files (modules, songs,
# folders) elsewhere.
# Installed as share/bash-completion/completions/zeb.
# The song file the command line names (a .song file or a folder's
# main.song), for its sections and machines.
_zeb_song() {
  local word
  for word in "${COMP_WORDS[@]:2}"; do
    if [[ "$word" == *.song && -f "$word" ]]; then echo "$word"; return; fi
    if [ -f "$word/main.song" ]; then echo "$word/main.song"; return; fi
  done
}

_zeb() {
  local cur prev command
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local commands="render play info validate picture build decompile columns import export page"
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  command="${COMP_WORDS[1]}"
  local options
  case "$command" in
    render) options="-o --output -q --quiet --float -f --force --ticks --from --to --threads --mute --solo --stems" ;;
    play) options="--from --to --loop --repeat --watch --pattern --mute --solo --exact --latency --threads --device --list-devices" ;;
    info) options="--json --graph --levels" ;;
    validate) options="-q --quiet" ;;
    picture) options="-o --output --width --ticks --from --to --bars -f --force -q --quiet" ;;
    build) options="-o --output -f --force" ;;
    decompile) options="-o --output -f --force --bytes --pattern-rows" ;;
    import) options="-o --output -f --force --ticks-per-beat" ;;
    export) options="-o --output -f --force" ;;
    page) options="-o --output --title --studio -f --force -q --quiet" ;;
    columns)
      COMPREPLY=($(compgen -W "master synth drums sampler delay distortion equalizer filter flanger reverb --help" -- "$cur"))
      return ;;
  esac
  local song
  song="$(_zeb_song)"
  case "$prev" in
    --from|--to)
      [ -n "$song" ] && COMPREPLY=($(compgen -W "$(awk '$1 == "section" { print $2 }' "$song")" -- "$cur"))
      return ;;
    --mute|--solo)
      [ -n "$song" ] && COMPREPLY=($(compgen -W "$(awk '/^(synth|drums|sampler|delay|distortion|equalizer|filter|flanger|reverb) / { print $2 }' "$song")" -- "$cur"))
      return ;;
    --pattern)
      [ -n "$song" ] && COMPREPLY=($(compgen -W "$(awk '/^(synth|drums|sampler) / { machine = $2 } /^  pattern / && machine { print machine "." $2 }' "$song")" -- "$cur"))
      return ;;
    --ticks|--threads|--repeat|--latency|--width|--pattern-rows|--device|--ticks-per-beat|--title) return ;;
    --stems) COMPREPLY=($(compgen -d -- "$cur")); return ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options --help --version" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _zeb zeb
