#!/bin/sh
# Every option a program's --help lists has its entry in the program's
# manual page, so that the pages follow the programs.
#   man_pages_test.sh PROGRAM PAGE [PROGRAM PAGE...]
set -eu
status=0
while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  options=$("$program" --help | grep -oE '^ *--[a-z][a-z-]*' | tr -d ' ')
  [ -n "$options" ] || { echo "$program --help lists no option"; exit 1; }
  for option in $options; do
    # troff spells each - of an option \-.
    entry=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    grep -q "^\.B[I]* $entry\( \|$\)" "$page" ||
      { echo "$(basename "$page") has no entry for $(basename "$program") $option"; status=1; }
  done
done
exit $status
