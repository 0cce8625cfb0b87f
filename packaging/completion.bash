# bash completion for zorvcard and zorvctl. The commands and options come from the tools' own
# help, so that what completes is what the installed tool takes.
_zorv_tools() {
  local tool=$1 name=${1##*/} cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local help command text
  help=$("$tool" --help 2>/dev/null) || return
  case $prev in
    --device | --from)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --type)
      mapfile -t COMPREPLY < <(compgen -W "$("$tool" types 2>/dev/null | sed -n 's/^type \([0-9]*\).*/\1/p')" -- "$cur")
      return
      ;;
    --mount | --screen | --timeout | --display)
      [ "$prev" = --display ] && mapfile -t COMPREPLY < <(compgen -W "sdl headless" -- "$cur")
      return
      ;;
  esac
  # The commands: the word after the tool's name in the usage lines.
  local commands
  commands=$(sed -n "s/^ *\(usage: \)\{0,1\}$name \([a-z][a-z-]*\).*/\2/p" <<<"$help" | sort -u)
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
    return
  fi
  command=${COMP_WORDS[1]}
  if [[ $cur == -* ]]; then
    # A command's options: its own help where the tool has one, else its usage line.
    text=$("$tool" help "$command" 2>/dev/null) || text=$(grep -E "^ *(usage: )?$name $command( |$)" <<<"$help")
    mapfile -t COMPREPLY < <(compgen -W "$(grep -oE -- '--[a-z][a-z-]*' <<<"$text" | sort -u) --help" -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _zorv_tools zorvcard zorvctl
