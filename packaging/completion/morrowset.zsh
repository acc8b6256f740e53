#compdef morrowset
# zsh completion for morrowset: its options, and a file name (or -) for --import.
_arguments \
  '(- :)--export[print the stored schedule as text]' \
  '(- :)--import[replace the stored schedule with the entries of a file]:file (- for standard input):_files' \
  '(- :)--help[print the help and exit]' \
  '(- :)--version[print the version and exit]'
