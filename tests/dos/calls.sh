#!/bin/sh
# The DOS calls of KIVRO.COM's full runs, as INJECT.COM (tests/dos/inject.s)
# records them: the file calls (create, open, close, read, write, seek,
# delete, attributes, rename, create new, true name, commit, disk reset).
# A SET of a new menu, a SET of that menu again (unchanged), and a GET of
# it into an empty folder, of the benchmarks' full menu (bench/full-menu.sh:
# 38 entries, 22 icon files, lists on both drives). Each count must stay
# within its budget, 1.1 times the fewest calls the run needs, reckoned
# below beside it.
# Usage: tests/dos/calls.sh KIVRO.COM
set -eu
com=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
top=$here/../..
work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-dos-calls.XXXXXX")
trap '[ -n "${KIVRO_CALLS_KEEP:-}" ] || rm -rf "$work"' EXIT
as86 -0 -b "$work/inject.bin" "$here/inject.s" >/dev/null
tail -c +257 "$work/inject.bin" >"$work/INJECT.COM"  # from 100h on
${CXX:-c++} -std=c++17 -O1 -o "$work/replay" "$here/replay.cc"
mkdir -p "$work/C/_DAT" "$work/A" "$work/W" "$work/G"
(cd "$work/W" && "$top/bench/full-menu.sh")
failed=0

# Runs KIVRO.COM with $1 in folder $2 (W or G), its calls into $work/$3.log;
# prints the number of calls, and by function (DOS's AH) on standard error
# when KIVRO_CALLS_SHOW is set.
count() {
  status=0
  C="$work/C" A="$work/A" WORK="$work/$2" INJECT="$work/INJECT.COM" INJECT_ARGS='0 0' \
    RECORD="$work/$3.log" "$here/run-kivro.sh" "$com" "$1" >"$work/$3.out" || status=$?
  [ "$status" = 0 ] || { echo "FAIL $3: status $status" >&2; cat "$work/$3.out" >&2; return 1; }
  "$work/replay" --calls "$work/$3.log" >"$work/$3.calls"
  [ -z "${KIVRO_CALLS_SHOW:-}" ] ||
    awk '{ n[substr($2, 1, 2)]++ } END { for (f in n) printf "  %sh %d\n", f, n[f] }' "$work/$3.calls" | sort >&2
  wc -l <"$work/$3.calls" | tr -d ' '
}

# check NAME COUNT FEWEST: the budget is 1.1 times the fewest, rounded down.
check() {
  budget=$(($3 * 11 / 10))
  if [ "$2" -le "$budget" ]; then
    echo "ok   $1: $2 DOS calls, the fewest $3, budget $budget"
  else
    failed=$((failed + 1)); echo "FAIL $1: $2 DOS calls, over the budget of $budget (the fewest $3)"
  fi
}

# A SET of the new menu, C:\_DAT and A:\ empty. The fewest:
#   KIVRO.CFG (5,054 bytes): its open, three reads of 2,048 bytes      4
#   C:\_DAT's lock, its attributes; A:\ not C:\_DAT, two true names   3
#   APPMGR.DAT's one open (absent), and the look for the APPMGR.TMP
#   an interrupted SET would have left                                 2
#   APPMGR.TMP's create; per list the look for a folder at APNAME.LST
#   and APNAME.TMP's create                                    1 + 2 x 2 = 5
#   APPMGR.TMP: the header and the records in one write; per icon
#   its file's open, read and close and the block's write      1 + 22 x 4 = 89
#   each list's write, commit and close; APPMGR.TMP's commit and
#   close                                                    2 x 3 + 2 = 8
#   the comparison: an open of each list in place (absent)             2
#   the console's one write                                            1
#   the install: APPMGR.TMP renamed, a disk reset (the data file's
#   name on the disk before any list's), each APNAME.TMP renamed, a
#   disk reset (the lists' folders)                                    5
#   KIVRO.CFG's close                                                  1
#                                                                    120
# (A file made anew is a removal of what stands at its name and a
# create-new, in the core: APPMGR.TMP's and the two APNAME.TMP's
# creates are two calls each, 123 in all.)
new=$(count SET W new)
check "SET of a new menu" "$new" 120

# The same SET again: the menu and the lists unchanged, compared before
# anything is made, and nothing made. The fewest:
#   KIVRO.CFG, the locks and APPMGR.DAT's open, as above      4 + 3 + 1 = 8
#   each list in place: its open, one read, its close           2 x 3 = 6
#   APPMGR.DAT read through the streams' two idle 512-byte buffers
#   (8,774 bytes, 1,024 a read) and compared as the new one would be
#   written, each icon file's open, read and close        9 + 22 x 3 = 75
#   the look for the APPMGR.BAK the message names                     1
#   the console's one write; APPMGR.DAT's close and KIVRO.CFG's       3
#                                                                     93
same=$(count SET W same)
check "SET of an unchanged menu" "$same" 93

# A GET of that menu into an empty folder. The fewest:
#   KIVRO.CFG's open (absent); APPMGR.DAT's open, one read of its
#   header and records, a seek to its icon area                        4
#   per icon its block's read, and the open that finds its icon file
#   absent                                                    22 x 2 = 44
#   per icon file its create, write, commit and close         22 x 4 = 88
#   APPMGR.DAT's close; the console's one write; KIVRO.CFG's one
#   create-new, its write, commit and close                  1 + 1 + 4 = 6
#                                                                    142
get=$(count GET G get)
check "GET of the full menu" "$get" 142

[ "$failed" = 0 ] || { echo "$failed of the DOS call counts over their budget"; exit 1; }
