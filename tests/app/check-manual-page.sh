#!/usr/bin/env bash
# Holds a manual page to the options its program really takes, both ways: every option and
# command that `PROGRAM --help` (and each command's --help) lists must be documented in the page,
# and every option the page documents or mentions must exist.
# Usage: check-manual-page.sh PROGRAM PAGE
#
# The page documents an option as the tag of a .TP/.TQ/.IP item and a command as a .SS heading
# under COMMANDS; options in running text and examples must exist too, so that a renamed option
# cannot linger anywhere in the page.
#
# With a bash completion script as well, the completion is held to --help the same way: it must
# complete every command, every option of each command and nothing else, and the value of an
# option whose help names its choices ("a, b, c" after a colon, or "a|b|c") to each of them.
set -euo pipefail
program=$1 page=$2 completion=${3:-}
[ -x "$program" ] || { echo "check-manual-page: no program $program" >&2; exit 1; }
[ -r "$page" ] || { echo "check-manual-page: cannot read $page" >&2; exit 1; }
[ -z "$completion" ] || [ -r "$completion" ] || { echo "check-manual-page: cannot read $completion" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Option names in text: --long and -s, standing alone (not inside a word or a value like =-5).
options_in() {
  grep -oE '(^|[][ ,|"(])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed -E 's/^[][ ,|"(]//' | grep -E '^(--[A-Za-z0-9]|-[A-Za-z]$)' || true
}

# The options and commands one --help text lists. An option line starts with blanks and a dash;
# its names stand before the first run of two blanks, the description after it (which may name
# other options). Commands are listed under a "Subcommands:" (or "Commands:") heading up to the
# next blank line.
read_help() {  # read_help COMMAND...
  local text
  if ! text=$(QT_QPA_PLATFORM=offscreen "$@" --help 2>&1); then
    echo "check-manual-page: '$* --help' failed:" >&2
    printf '%s\n' "$text" >&2
    exit 1
  fi
  # Each command's options apart too, for the completion; the file is named by the command's
  # words after the program ("-" for the program itself).
  local key="${*:2}"
  key=${key// /_}
  printf '%s\n' "$text" | sed -nE 's/^[[:space:]]+(-[^ ]*( [^ ]+)*).*/\1/p' | sed -E 's/  .*//' |
    tr ',' ' ' | options_in | tee -a "$scratch/help-options" >"$scratch/options-of-${key:--}"
  printf '%s\n' "$text" >"$scratch/help-of-${key:--}"
  local commands
  commands=$(printf '%s\n' "$text" |
    awk '/^[A-Za-z ]*([Ss]ubc|C)ommands:[[:space:]]*$/ { inside = 1; next }
         inside && /^[[:space:]]*$/ { inside = 0 }
         inside && /^[[:space:]]+[A-Za-z]/ { print $1 }')
  local command
  for command in $commands; do
    printf '%s\n' "$command" >>"$scratch/help-commands"
    read_help "$@" "$command"
  done
}
: >"$scratch/help-options"
: >"$scratch/help-commands"
read_help "$program"

# The page as plain text: comments dropped, roff's \- as -, font changes and quotes removed.
sed -E '/^\.\\"/d; s/\\-/-/g; s/\\f(\[[^]]*\]|\(..|.)//g; s/\\[&|^]//g' "$page" >"$scratch/page"
# Tags: the line after .TP or .TQ, and the argument of .IP.
awk '/^\.(TP|TQ)([[:space:]]|$)/ { tag = 1; next }
     /^\.IP[[:space:]]/ { sub(/^\.IP[[:space:]]+/, ""); print; next }
     tag { tag = 0; print }' "$scratch/page" |
  sed -E 's/^\.[A-Z]+[[:space:]]*//; s/"/ /g' | options_in >"$scratch/page-options"
# Commands: the .SS headings of the COMMANDS section.
awk '/^\.SH/ { inside = ($0 ~ /^\.SH[[:space:]]+"?COMMANDS"?[[:space:]]*$/); next }
     inside && /^\.SS[[:space:]]/ { gsub(/"/, ""); print $2 }' "$scratch/page" >"$scratch/page-commands"
# Long options anywhere in the page, examples included.
sed -E '/^\.[A-Za-z]+[[:space:]]*$/d; s/^\.[A-Z]+[[:space:]]+//' "$scratch/page" |
  options_in | grep -E '^--' >"$scratch/page-mentions" || true

for list in help-options help-commands page-options page-commands page-mentions; do
  sort -u -o "$scratch/$list" "$scratch/$list"
done

failed=0
report() {  # report WHAT FILE
  if [ -s "$2" ]; then
    echo "$1: $(tr '\n' ' ' <"$2")"
    failed=1
  fi
}
name=$(basename "$program")
comm -23 "$scratch/help-options" "$scratch/page-options" >"$scratch/undocumented-options"
comm -13 "$scratch/help-options" "$scratch/page-options" >"$scratch/unknown-options"
comm -13 "$scratch/help-options" "$scratch/page-mentions" >"$scratch/unknown-mentions"
comm -23 "$scratch/help-commands" "$scratch/page-commands" >"$scratch/undocumented-commands"
comm -13 "$scratch/help-commands" "$scratch/page-commands" >"$scratch/unknown-commands"
report "options that $name --help lists but $page does not document" "$scratch/undocumented-options"
report "options that $page documents but $name does not take" "$scratch/unknown-options"
report "options that $page mentions but $name does not take" "$scratch/unknown-mentions"
report "commands of $name that $page does not document under COMMANDS" "$scratch/undocumented-commands"
report "commands that $page documents but $name does not have" "$scratch/unknown-commands"

# The completion: what it offers for the words typed so far, in a bash of its own.
complete_words() {  # complete_words WORD... (the last is the one being completed)
  bash -c 'source "$1" || exit 1
           function=$(complete -p "$2" 2>/dev/null | sed -nE "s/.* -F ([^ ]+) .*/\1/p")
           [ -n "$function" ] || { echo "no completion function for $2" >&2; exit 1; }
           shift
           COMP_WORDS=("$@")
           COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
           COMP_LINE="$*"
           COMP_POINT=${#COMP_LINE}
           "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$name" "$@" | sort -u
}
if [ -n "$completion" ]; then
  complete_words '' >"$scratch/completed-commands"
  comm -23 "$scratch/help-commands" "$scratch/completed-commands" >"$scratch/uncompleted-commands"
  comm -13 "$scratch/help-commands" "$scratch/completed-commands" >"$scratch/unknown-completed-commands"
  report "commands of $name that $completion does not complete" "$scratch/uncompleted-commands"
  report "commands that $completion completes but $name does not have" "$scratch/unknown-completed-commands"
  for options in "$scratch"/options-of-*; do
    key=${options##*/options-of-}
    words=()
    [ "$key" = - ] || read -ra words <<<"${key//_/ }"
    sort -u -o "$options" "$options"
    complete_words "${words[@]}" - >"$scratch/completed"
    comm -23 "$options" "$scratch/completed" >"$scratch/uncompleted"
    comm -13 "$options" "$scratch/completed" >"$scratch/unknown-completed"
    report "options of '$name ${words[*]}' that $completion does not complete" "$scratch/uncompleted"
    report "options that $completion completes for '$name ${words[*]}' but it does not take" \
      "$scratch/unknown-completed"
    # Options whose help names their choices.
    sed -nE 's/^[[:space:]]+(--[A-Za-z0-9-]+) [A-Z]+  +.*(: ([a-z0-9]+, )+[a-z0-9]+|[ (]([a-z0-9]+\|)+[a-z0-9]+).*/\1 \2/p' \
      "$scratch/help-of-$key" | while read -r option choices; do
      tr -c 'a-z0-9\n' '\n' <<<"$choices" | sed '/^$/d' | sort -u >"$scratch/choices"
      complete_words "${words[@]}" "$option" '' >"$scratch/completed"
      comm -23 "$scratch/choices" "$scratch/completed" >"$scratch/uncompleted"
      # A subshell's report cannot set failed; its output is collected instead.
      report "values of '$name ${words[*]} $option' that $completion does not complete" "$scratch/uncompleted"
    done >>"$scratch/value-reports"
  done
  if [ -s "$scratch/value-reports" ]; then
    cat "$scratch/value-reports"
    failed=1
  fi
fi

if [ "$failed" -eq 0 ]; then
  echo "$page documents the $(wc -l <"$scratch/help-options") options and" \
       "$(wc -l <"$scratch/help-commands") commands of $name"
  [ -z "$completion" ] || echo "$completion completes them"
fi
exit "$failed"
