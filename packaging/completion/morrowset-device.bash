# bash completion for morrowset-device: its commands, each command's options and values, the
# time zones of the host's database for `clock zone`, and file names for --application.
_morrowset_device_zones() {
  local zi=/usr/share/zoneinfo/tzdata.zi
  if [[ -r $zi ]]; then
    awk '$1 == "Z" { print $2 } $1 == "L" { print $3 }' "$zi"
  elif [[ -r /usr/share/zoneinfo/zone1970.tab ]]; then
    awk '!/^#/ { print $3 }' /usr/share/zoneinfo/zone1970.tab
  fi
  echo UTC
}

_morrowset_device() {
  local cur prev verb sub i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  verb= sub=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *)
        if [[ -z $verb ]]; then
          verb=${COMP_WORDS[i]}
        elif [[ $verb == clock && -z $sub ]]; then
          sub=${COMP_WORDS[i]}
        fi
        ;;
    esac
  done

  local words=
  case $verb in
    '') words="serve start stop status list add remove power host-power clock log check -h --help --help-all --version" ;;
    list) words="--json --no-legend --help" ;;
    add)
      case $prev in
        --application)
          # One word each, spaces and all: bash quotes what it puts on the line.
          compopt -o filenames 2>/dev/null
          local IFS=$'\n'
          COMPREPLY=($(compgen -f -- "$cur"))
          return
          ;;
        --arguments | --at | --type) COMPREPLY=(); return ;;
      esac
      words="--application --arguments --at --type --help"
      ;;
    remove)
      # The handles the device holds now.
      if [[ $cur != -* ]]; then
        # Each JSON row starts with its handle; the plain listing's columns are for people.
        words=$("${COMP_WORDS[0]}" list --json 2>/dev/null | sed -n 's/^{"handle":\([0-9]*\).*/\1/p')
      else
        words=--help
      fi
      ;;
    power) words="on unattended suspended --help" ;;
    host-power) words="on off --help" ;;
    clock)
      case $sub in
        '') words="set reset zone --help" ;;
        zone)
          if [[ $cur == -* ]]; then
            words="--host --help"
          else
            words=$(_morrowset_device_zones)
          fi
          ;;
        *) words=--help ;;
      esac
      ;;
    log)
      case $prev in
        -n | --lines | --since) COMPREPLY=(); return ;;
      esac
      words="--json -f --follow -n --lines --since --no-pager --help"
      ;;
    *) words=--help ;;
  esac
  local IFS=$' \t\n'
  COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -F _morrowset_device morrowset-device
