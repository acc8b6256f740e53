# fish completion for morrowset-device: its commands, each command's options and values, the
# time zones of the host's database for `clock zone`, and file names for --application.
set -l commands serve start stop status list add remove power host-power clock log check

function __morrowset_device_zones
    if test -r /usr/share/zoneinfo/tzdata.zi
        awk '$1 == "Z" { print $2 } $1 == "L" { print $3 }' /usr/share/zoneinfo/tzdata.zi
    end
    echo UTC
end

function __morrowset_device_handles
    set -l tool (commandline -opc)[1]
    $tool list --json 2>/dev/null | sed -n 's/^{"handle":\([0-9]*\).*/\1/p'
end

complete -c morrowset-device -f
complete -c morrowset-device -s h -l help -d 'print the help and exit'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -l help-all -d "print every command's options and exit"
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -l version -d 'print the version and exit'

complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a serve -d 'run the notification service in the foreground'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a start -d 'start the service in the background'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a stop -d 'stop the service'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a status -d 'print running (pid) or stopped'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a list -d 'list every notification'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a add -d 'register a time notification'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a remove -d 'remove a notification'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a power -d 'print the power state, or set it'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a host-power -d 'whether the power calls act on the host'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a clock -d 'the device time and time zone'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a log -d 'print the event log'
complete -c morrowset-device -n "not __fish_seen_subcommand_from $commands" -a check -d 'read every page of the database file'

complete -c morrowset-device -n '__fish_seen_subcommand_from list' -l json -d 'one JSON object per line'
complete -c morrowset-device -n '__fish_seen_subcommand_from list' -l no-legend -d 'the rows alone, without header and count'

complete -c morrowset-device -n '__fish_seen_subcommand_from add' -l application -r -F -d 'the program'
complete -c morrowset-device -n '__fish_seen_subcommand_from add' -l arguments -x -d 'its argument string'
complete -c morrowset-device -n '__fish_seen_subcommand_from add' -l at -x -d 'start: YYYY-MM-DD HH:MM[:SS]'
complete -c morrowset-device -n '__fish_seen_subcommand_from add' -l type -x -d 'notification type (2 = time)'

complete -c morrowset-device -n '__fish_seen_subcommand_from remove' -a '(__morrowset_device_handles)' -d 'notification handle'
complete -c morrowset-device -n '__fish_seen_subcommand_from power' -a 'on unattended suspended'
complete -c morrowset-device -n '__fish_seen_subcommand_from host-power' -a 'on off'

complete -c morrowset-device -n '__fish_seen_subcommand_from clock; and not __fish_seen_subcommand_from set reset zone' -a set -d 'set the device time'
complete -c morrowset-device -n '__fish_seen_subcommand_from clock; and not __fish_seen_subcommand_from set reset zone' -a reset -d 'follow the host time again'
complete -c morrowset-device -n '__fish_seen_subcommand_from clock; and not __fish_seen_subcommand_from set reset zone' -a zone -d 'the time zone'
complete -c morrowset-device -n '__fish_seen_subcommand_from clock; and __fish_seen_subcommand_from zone' -a '(__morrowset_device_zones)' -d 'time zone'
complete -c morrowset-device -n '__fish_seen_subcommand_from clock; and __fish_seen_subcommand_from zone' -l host -d "follow the host's time zone again"

complete -c morrowset-device -n '__fish_seen_subcommand_from log' -l json -d 'one JSON object per line'
complete -c morrowset-device -n '__fish_seen_subcommand_from log' -s f -l follow -d 'keep printing new records'
complete -c morrowset-device -n '__fish_seen_subcommand_from log' -s n -l lines -x -d 'only the last N records'
complete -c morrowset-device -n '__fish_seen_subcommand_from log' -l since -x -d 'only the records from TIME on'
complete -c morrowset-device -n '__fish_seen_subcommand_from log' -l no-pager -d 'never page the output'
