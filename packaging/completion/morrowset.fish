# fish completion for morrowset: its options, and a file name (or -) for --import.
complete -c morrowset -f
complete -c morrowset -n __fish_is_first_arg -l export -d 'print the stored schedule as text'
complete -c morrowset -n __fish_is_first_arg -l import -r -d 'replace the stored schedule with the entries of FILE'
complete -c morrowset -n __fish_is_first_arg -l help -d 'print the help and exit'
complete -c morrowset -n __fish_is_first_arg -l version -d 'print the version and exit'
complete -c morrowset -n '__fish_prev_arg_in --import' -F -a - -d 'standard input'
