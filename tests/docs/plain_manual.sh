#!/bin/sh
# Checks that a manual written as plain text (windows/kivro.txt, read in
# Notepad) is plain text: no roff request or escape and no tbl markup left
# from the manual page it follows, no tab, nothing but ASCII, and no word
# hyphenated at a line end. Says each line that fails.
# Usage: plain_manual.sh FILE
set -eu
file=$1
# Lines without their CR, numbered, for grep -n style messages.
text=$(tr -d '\r' <"$file")
fail=0
check() { # check WHAT EXTENDED-REGEX
  found=$(printf '%s\n' "$text" | LC_ALL=C grep -nE -e "$2" || true)
  if [ -n "$found" ]; then
    printf '%s: %s:\n%s\n' "$file" "$1" "$found" >&2
    fail=1
  fi
}
check "a roff request" '^[.'\''][A-Za-z]'
# (\e is left out: a DOS path such as C:\palm\example holds it.)
check "a roff escape" '\\(f[BIRP(\[]|[-(&*]|s[-+0-9])'
check "tbl markup" '^[[:space:]]*[lrcn]([[:space:]]+[lrcn])+\.([[:space:]]|$)|^[[:space:]]*T[{}]|[[:space:]]T[{}][[:space:]]*$'
check "a tab" "$(printf '\t')"
check "a byte outside ASCII" '[^ -~]'
check "a word hyphenated at the line end" '[A-Za-z]-$'
[ $fail = 0 ] || exit 1
echo "$file: plain text"
