# shellcheck shell=bash
# Sourced first by every script of scripts/, before it does anything: a --help among the
# options it is given first prints the script's usage, "Usage: scripts/NAME ..." from the
# usage lines of its header comment (the comment lines after the #! line), then that comment,
# and exits with 0; usageerror says what was wrong with the arguments.
#   source "$(dirname "$0")/usage.sh"
#   usageerror MESSAGE   "NAME: MESSAGE", then how to get the usage, on standard error; exits
#                        with 64, the usage status of every script and of qdbmcheck
usagescript=${BASH_SOURCE[1]}
[[ $usagescript == /* ]] || usagescript=$PWD/$usagescript # the script may cd before --help
usagename=${usagescript##*/}

# The usage lines are the header's lines "#   scripts/NAME ARGS  what it does" (a variable set
# before it, as in "NAME=VALUE scripts/NAME", is left out): each gives a "Usage:" line (GNU's
# "  or:" after the first) of its words up to the first two spaces, then the header follows.
usagehelp() {
  local line header=() usage=()
  {
    IFS= read -r line # the #! line
    while IFS= read -r line && [[ $line == '#'* ]]; do
      [[ $line == '# shellcheck '* ]] && continue
      line=${line#\#}
      header+=("${line# }")
    done
  } <"$usagescript"
  local set="([A-Za-z_]+=('[^']*'|[^ ]*) +)*" prefix="Usage: "
  for line in "${header[@]}"; do
    [[ $line =~ ^\ \ +$set("scripts/$usagename"( [^ ].*)?)$ ]] || continue
    usage+=("$prefix${BASH_REMATCH[3]%%  *}")
    prefix="  or:  "
  done
  [ ${#usage[@]} -eq 0 ] || printf '%s\n' "${usage[@]}" ""
  printf '%s\n' "${header[@]}"
}

usageerror() {
  printf '%s: %s\n' "$usagename" "$1" >&2
  printf "Try 'scripts/%s --help' for more information.\n" "$usagename" >&2
  exit 64
}

# Only the options that come first: after the first other argument (a folder, a program to
# run with its own arguments) or "--", a --help is the script's argument.
for usageword in "$@"; do
  case $usageword in
  --help) usagehelp && exit 0 ;;
  --) break ;;
  -?*) ;;
  *) break ;;
  esac
done
unset usageword
