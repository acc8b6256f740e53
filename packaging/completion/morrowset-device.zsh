#compdef morrowset-device
# zsh completion for morrowset-device: its commands, each command's options and values, the time
# zones of the host's database for `clock zone`, and file names for --application.

_morrowset_device_zones() {
  local -a zones
  if [[ -r /usr/share/zoneinfo/tzdata.zi ]]; then
    zones=(${(f)"$(awk '$1 == "Z" { print $2 } $1 == "L" { print $3 }' /usr/share/zoneinfo/tzdata.zi)"})
  fi
  zones+=(UTC)
  _describe -t zones 'time zone' zones
}

_morrowset_device_handles() {
  local -a handles
  handles=(${(f)"$(${words[1]} list --json 2>/dev/null | sed -n 's/^{"handle":\([0-9]*\).*/\1/p')"})
  _describe -t handles 'notification handle' handles
}

_morrowset_device() {
  local curcontext=$curcontext state line ret=1
  local -a commands
  commands=(
    'serve:run the notification service in the foreground'
    'start:start the service in the background, once it is ready'
    'stop:stop the service'
    'status:print running (pid) or stopped (exit status 3)'
    'list:list every notification'
    'add:register a time notification; prints its handle'
    'remove:remove a notification'
    'power:print the power state, or set it'
    'host-power:print whether the power calls act on the host, or set it'
    'clock:print the device time, set it, or its time zone'
    'log:print the event log'
    'check:read every page of the database file'
  )
  _arguments -C \
    '(- *)'{-h,--help}'[print the help and exit]' \
    '(- *)--help-all[print every command'\''s options and exit]' \
    '(- *)--version[print the version and exit]' \
    '1: :->command' \
    '*:: :->arguments' && ret=0
  case $state in
    command) _describe -t commands 'morrowset-device command' commands && ret=0 ;;
    arguments)
      curcontext=${curcontext%:*:*}:morrowset-device-$words[1]:
      case $words[1] in
        list) _arguments '--json[one JSON object per line]' \
          '--no-legend[the rows alone, without header and count]' && ret=0 ;;
        add)
          _arguments \
            '--application=[the program]:program:_files' \
            '--arguments=[its argument string]:argument string:' \
            '--at=[start, device local time]:time (YYYY-MM-DD HH\:MM[\:SS]):' \
            '--type=[notification type]:type:(2)' && ret=0
          ;;
        remove) _arguments '1:handle:_morrowset_device_handles' && ret=0 ;;
        power) _arguments '1:power state:(on unattended suspended)' && ret=0 ;;
        host-power) _arguments '1:setting:(on off)' && ret=0 ;;
        clock)
          _arguments -C '1: :->clock' '*:: :->clock_arguments' && ret=0
          case $state in
            clock)
              local -a clock_commands
              clock_commands=(
                'set:set the device time'
                'reset:let the device time follow the host again'
                'zone:print the time zone, or set it'
              )
              _describe -t commands 'clock command' clock_commands && ret=0
              ;;
            clock_arguments)
              case $words[1] in
                set) _arguments '1:time (YYYY-MM-DD HH\:MM[\:SS]):' && ret=0 ;;
                zone)
                  _arguments '(1)--host[follow the host'\''s time zone again]' \
                    '(--host)1:time zone:_morrowset_device_zones' && ret=0
                  ;;
              esac
              ;;
          esac
          ;;
        log)
          _arguments \
            '--json[one JSON object per line]' \
            '(-f --follow --no-pager)'{-f,--follow}'[keep printing new records]' \
            '(-n --lines)'{-n+,--lines=}'[only the last N records]:number:' \
            '--since=[only the records from TIME on]:time (YYYY-MM-DD[ HH\:MM[\:SS]]):' \
            '--no-pager[never page the output]' && ret=0
          ;;
      esac
      ;;
  esac
  return ret
}

_morrowset_device "$@"
