#!/usr/bin/env bash
# The tool's documents against the tool: every command and option its --help shows (each
# command's own, all the way down) is in its man page and is completed by bash, zsh and fish;
# and bash and fish complete what a user types as they should (zsh has no way to be asked
# outside a terminal: its file is checked for the words and its syntax). The same for the
# options of morrowset's --help.
#   tests/packaging/check_docs.sh <morrowset-device> <morrowset> <source folder>
set -euo pipefail
tool=$1 program=$2 source=$3
page=$source/packaging/man/morrowset-device.1.in
program_page=$source/packaging/man/morrowset.1.in
bash_completion=$source/packaging/completion/morrowset-device.bash
zsh_completion=$source/packaging/completion/morrowset-device.zsh
fish_completion=$source/packaging/completion/morrowset-device.fish
program_completions=("$source"/packaging/completion/morrowset.{bash,zsh,fish})
# The completions ask the tool itself (remove's handles) by its name.
PATH=$(cd "$(dirname "$tool")" && pwd):$PATH
work=$(mktemp -d "${TMPDIR:-/tmp}/morrowset-docs-XXXXXX")
trap 'rm -rf "$work"' EXIT
export MORROWSET_DEVICE=$work/device
mkdir -m 0700 "$MORROWSET_DEVICE"
failures=0
ok() { echo "ok: $1"; }
failed() { echo "FAILED: $1" >&2; failures=$((failures + 1)); }

# "command<TAB>option" for every option of every command ("" is the tool itself), and
# "command<TAB>" for each command, read from the --help of each.
walk() {  # walk <command words...>
  local help section line word
  help=$("$tool" "$@" --help)
  printf '%s\t\n' "$*"
  section=
  while IFS= read -r line; do
    case $line in
      Options:) section=options; continue ;;
      Subcommands:) section=commands; continue ;;
      Positionals:) section=; continue ;;
      '') continue ;;
    esac
    # An entry is indented by two; a longer indent continues the one before.
    [[ $line =~ ^\ \ [^\ ] ]] || continue
    word=$(awk '{ print $1 }' <<<"$line")
    case $section in
      options) tr ',' '\n' <<<"$word" | sed "s/^/$*\t/" ;;
      commands) walk "$@" "$word" ;;
    esac
  done <<<"$help"
}
mapfile -t entries < <(walk)

# The page's text as man shows it: \- is a hyphen.
text=$(sed 's/\\-/-/g' "$page")
missing=()
for entry in "${entries[@]}"; do
  word=${entry#*$'\t'}
  [ -n "$word" ] || word=${entry%%$'\t'*}
  word=${word##* }
  [ -n "$word" ] || continue
  grep -qw -- "$word" <<<"$text" || missing+=("$entry")
done
if ((${#missing[@]})); then failed "morrowset-device(1) lacks: ${missing[*]}"; else
  ok "morrowset-device(1) names each of the ${#entries[@]} commands and options of --help"; fi

for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  for p in "$page" "$program_page"; do
    grep -qx ".SH $section" "$p" || failed "$(basename "$p") has no $section section"
  done
done
ok "both pages have NAME, SYNOPSIS, DESCRIPTION, COMMANDS, OPTIONS, EXIT STATUS, ENVIRONMENT, FILES, EXAMPLES, SEE ALSO"
for code in 0 1 2 3 4 75; do
  grep -A1 -x '.TP' "$page" | grep -qx ".B $code" || failed "morrowset-device(1) lacks exit status $code"
done
ok "morrowset-device(1) gives exit statuses 0, 1, 2, 3, 4 and 75"
for see in "crontab (1)" "at (1)" "systemd.timer (5)"; do
  grep -qF ".BR $see" "$page" || failed "morrowset-device(1) does not refer to $see"
done
ok "morrowset-device(1) refers to crontab(1), at(1), systemd.timer(5)"
# Read once: grep -q ending a pipe early would fail it (pipefail) as sed meets the closed pipe.
program_text=$(sed 's/\\-/-/g' "$program_page")
for option in $("$program" --help | awk '$1 ~ /^--/ { print $1 }'); do
  grep -qw -- "$option" <<<"$program_text" || failed "morrowset(1) lacks $option"
done
ok "morrowset(1) names every option of morrowset --help"
for file in "${program_completions[@]}"; do
  for option in $("$program" --help | awk '$1 ~ /^--/ { print $1 }'); do
    grep -qwF -- "$option" "$file" || grep -qE -- "-l ${option#--}( |\$)" "$file" ||
      failed "$(basename "$file") lacks $option"
  done
done
ok "morrowset's completions name every option of morrowset --help"
zsh -n "${program_completions[1]}" || failed "morrowset's zsh completion is not valid zsh"

# Each completion names every command and option (the help options of the commands aside: -h
# and --help-all are the tool's own; every shell offers --help or -h).
for file in "$bash_completion" "$zsh_completion" "$fish_completion"; do
  missing=()
  for entry in "${entries[@]}"; do
    word=${entry#*$'\t'}
    command=${entry%%$'\t'*}
    if [ -z "$word" ]; then word=${command##* }; fi
    [ -n "$word" ] || continue
    if [ -n "$command" ] && [ "$word" != "${command##* }" ]; then
      case $word in -h | --help | --help-all) continue ;; esac
    fi
    # fish names options without their dashes (-l follow, -s f).
    bare=${word#--}
    bare=${bare#-}
    grep -qwF -- "$word" "$file" || grep -qE -- "-[ls] $bare( |\$)" "$file" || missing+=("$entry")
  done
  if ((${#missing[@]})); then failed "$(basename "$file") lacks: ${missing[*]}"; else
    ok "$(basename "$file") completes every command and option"; fi
done
zsh -n "$zsh_completion" && ok "the zsh completion is valid zsh" || failed "the zsh completion is not valid zsh"

# What bash puts on the line: COMPREPLY, one word a line.
mkdir "$work/my files"
touch "$work/my files/back up.sh" "$work/my files/other"
bash_completes() {  # bash_completes <words...> (the last one is being typed)
  bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _morrowset_device
    printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" morrowset-device "$@"
}
bash_case() {  # bash_case <label> <expected, one word a line> <words...>
  local label=$1 expected=$2 got
  shift 2
  got=$(bash_completes "$@" | sort)
  if [ "$got" = "$(sort <<<"$expected")" ]; then ok "bash: $label"; else
    failed "bash: $label: got [$got], want [$expected]"; fi
}
bash_case "the commands starting with l" $'list\nlog' l
bash_case "a command's options" $'--follow' log --f
bash_case "all of log's options, the short ones too" $'--json\n-f\n--follow\n-n\n--lines\n--since\n--no-pager\n--help' log -
bash_case "nothing after -n: a number" "" log -n ''
bash_case "clock's commands" $'set\nreset\nzone\n--help' clock ''
bash_case "clock zone: zone names" $'Europe/Belfast\nEurope/Belgrade\nEurope/Berlin' clock zone Europe/Be
bash_case "clock zone: --host" $'--host\n--help' clock zone --
bash_case "a file name with spaces is one word" "$work/my files/back up.sh" add --application "$work/my files/b"
bash_case "a folder with spaces is one word" "$work/my files" add --application "$work/my"
bash_case "power's states" $'on' power o
handle=$("$tool" add --application /bin/true --at 2030-01-07T07:30)
bash_case "remove offers the device's handles" "$handle" remove 1
"$tool" stop >/dev/null 2>&1 || true
program_bash_case() {  # program_bash_case <label> <expected, one word a line> <words...>
  local label=$1 expected=$2 got
  shift 2
  got=$(bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _morrowset
    printf "%s\n" "${COMPREPLY[@]}"' _ "${program_completions[0]}" morrowset "$@" | sort)
  if [ "$got" = "$(sort <<<"$expected")" ]; then ok "bash: morrowset: $label"; else
    failed "bash: morrowset: $label: got [$got], want [$expected]"; fi
}
program_bash_case "the options" $'--export\n--import\n--help\n--version' --
program_bash_case "--import takes a file name with spaces" "$work/my files/back up.sh" --import "$work/my files/b"
program_bash_case "--import takes -" "-" --import -
program_bash_case "nothing after --export" "" --export ''

fish_case() {  # fish_case <label> <expected, one word a line> <command line>
  local label=$1 expected=$2 got
  got=$(fish --no-config -c "source '$fish_completion'; complete -C '$3'" | cut -f1 | sort)
  if [ "$got" = "$(sort <<<"$expected")" ]; then ok "fish: $label"; else
    failed "fish: $label: got [$got], want [$expected]"; fi
}
fish_case "the commands starting with l" $'list\nlog' "morrowset-device l"
fish_case "a command's options" $'--follow' "morrowset-device log --fo"
fish_case "clock zone: zone names" $'Europe/Belfast\nEurope/Belgrade\nEurope/Berlin' "morrowset-device clock zone Europe/Be"
fish_case "clock zone: --host" $'--host\n--help' "morrowset-device clock zone --h"
fish_case "a file name with spaces" "$work/my files/back up.sh" "morrowset-device add --application $(printf '%q' "$work/my files/b")"
fish_case "remove offers the device's handles" "$handle" "morrowset-device remove 1"
got=$(fish --no-config -c "source '${program_completions[2]}'; complete -C 'morrowset --import $(printf '%q' "$work/my files/b")'" | cut -f1)
if [ "$got" = "$work/my files/back up.sh" ]; then ok "fish: morrowset --import takes a file name"; else
  failed "fish: morrowset --import takes a file name: got [$got]"; fi

if ((failures)); then
  echo "docs: $failures check(s) failed" >&2
  exit 1
fi
echo "docs: every check passed"
