# bash completion for morrowset: its options, and a file name (or -) for --import.
_morrowset() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if ((COMP_CWORD == 2)) && [[ $prev == --import ]]; then
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
    [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
    compopt -o filenames 2>/dev/null
    return
  fi
  ((COMP_CWORD == 1)) || return
  COMPREPLY=($(compgen -W '--export --import --help --version' -- "$cur"))
}
complete -F _morrowset morrowset
