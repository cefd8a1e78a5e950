#!/bin/sh
# KIVRO.COM in every amount of free memory around what it needs, under
# DOSBox: tests/dos/hog.s keeps all the free memory but a chosen number of
# paragraphs and runs KIVRO.COM in those. For SET and for GET of the
# example menu the free memory steps by 16 paragraphs, from less than DOS
# starts KIVRO.COM in to more than its data segment can use, one DOSBox
# start for each command, with two steps more: a block of exactly the
# paragraphs KIVRO.COM says it needs (the unpacker's third word), and one
# of a paragraph fewer. At each step KIVRO.COM either says
# "kivro: not enough memory" and ends with 8, having changed nothing, or
# makes the whole run: the output and files of a run with all the memory.
# It refuses exactly where the memory DOS gave is short of the paragraphs
# it needs: it runs in the block of exactly those and refuses the one of a
# paragraph fewer. No step hangs: a DOSBox start that does not finish
# names the step it stopped in.
# Then the program's own image (unpacked) runs SET and GET and their
# failures in memory filled with a pattern: what each touches, its data
# and its deepest stack, leaves 256 bytes of those paragraphs to spare,
# for DOS and the interrupt handlers that run on the program's stack.
# Usage: tests/dos/memory.sh BUILD-DOS (the folder scripts/build-dos.sh
# made: KIVRO.COM and image.com in it)
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../examples" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }

as86 -0 -b "$work/hog.bin" "$here/hog.s" >/dev/null
# The paragraphs a run needs, as the unpacker reads them from its word.
needs=$(od -An -j6 -N2 -tu2 "$build/KIVRO.COM" | tr -d ' ')
size=$(wc -c <"$build/KIVRO.COM")
first=$((size / 16 - size / 16 % 16))  # DOS needs more than the file's size
last=6144                   # 96 KB: past the PSP, the code and a full 64 KB of data
# What a run touches is measured in a block of exactly the paragraphs it
# says it needs (HOG keeps 10 of those it is given for itself): its stack
# then begins at the block's top, the least room it can have.
room=$((needs + 10))
line() { printf '%04X %s %-14s %-63s %-24s \r\n' "$1" "$2" "$3" "$4" "$5"; }

# One DOSBox start: C: A: D: E: are the folders of $1, E: holding HOG.COM,
# the programs and RUN.BAT, which ends by writing E:\END.TXT.
session() {
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 dosbox -conf "$here/dosbox.conf" \
    -c "mount c \"$1/C\"" -c "mount a \"$1/A\"" -c "mount d \"$1/D\"" -c "mount e \"$1/E\"" \
    -c 'e:\RUN.BAT' >"$1/dosbox.log" 2>&1 || true
}
setup() {  # folder
  mkdir -p "$1/C/_DAT" "$1/A" "$1/D/OLD" "$1/D/NEW" "$1/E/R"
  tail -c +257 "$work/hog.bin" >"$1/E/HOG.COM"
  cp "$build/KIVRO.COM" "$1/E/KIVRO.COM"
  cp "$build/image.com" "$1/E/IMAGE.COM"
  cp -R "$examples/KIVRO.CFG" "$examples/icons" "$1/D/NEW/"
  line 0xC200 P Old 'c:\old.com' '' >"$1/D/OLD/KIVRO.CFG"
  {
    printf '@echo off\r\nd:\r\n'
    # The menu SET replaces, with its name lists.
    printf 'cd \\OLD\r\ne:\\KIVRO.COM SET > e:\\R\\OLD.TXT\r\ncd \\NEW\r\n'
  } >"$1/E/RUN.BAT"
}
# Every 16th paragraph, and those that give a block of exactly the
# paragraphs a run needs and of one fewer.
steps() {
  {
    n=$first
    while [ $n -le $last ]; do echo $n; n=$((n + 16)); done
    echo $((room - 1)) $room | tr ' ' '\n'
  } | sort -n -u
}

# SET: each step from the same drives, what it leaves kept in E:\R\Sn.
s=$work/set
setup "$s"
{
  printf 'md e:\\R\\BASE\r\nmd e:\\R\\BASE\\A\r\n'
  printf 'copy c:\\_DAT\\*.* e:\\R\\BASE > nul\r\ncopy a:\\*.* e:\\R\\BASE\\A > nul\r\n'
  reset='del c:\_DAT\*.* > nul\r\ncopy e:\R\BASE\*.* c:\_DAT > nul\r\ndel a:\*.* > nul\r\ncopy e:\R\BASE\A\*.* a:\ > nul\r\n'
  keep='md e:\R\%s\r\nmd e:\R\%s\A\r\ncopy c:\_DAT\*.* e:\R\%s > nul\r\ncopy a:\*.* e:\R\%s\A > nul\r\n'
  printf 'e:\\KIVRO.COM SET > e:\\R\\REF.TXT\r\n'
  # shellcheck disable=SC2059
  printf "$keep" REF REF REF REF
  for n in $(steps); do
    # shellcheck disable=SC2059
    printf "$reset"
    printf 'e:\\HOG.COM %d e:\\KIVRO.COM SET > e:\\R\\S%d.TXT\r\n' "$n" "$n"
    # shellcheck disable=SC2059
    printf "$keep" "S$n" "S$n" "S$n" "S$n"
  done
  # What a run touches: SET replacing a menu, then SET of the menu in
  # place, one with faults in its lines and a missing icon, and one
  # without KIVRO.CFG.
  # shellcheck disable=SC2059
  printf "$reset"
  printf 'e:\\HOG.COM /S %s e:\\IMAGE.COM SET > e:\\R\\M1.TXT\r\n' "$room"
  printf 'e:\\HOG.COM /S %s e:\\IMAGE.COM SET > e:\\R\\M2.TXT\r\n' "$room"
  printf 'cd \\BAD\r\ne:\\HOG.COM /S %s e:\\IMAGE.COM SET > e:\\R\\M3.TXT\r\n' "$room"
  printf 'cd \\\r\ne:\\HOG.COM /S %s e:\\IMAGE.COM SET > e:\\R\\M4.TXT\r\n' "$room"
  printf 'echo end > e:\\END.TXT\r\nexit\r\n'
} >>"$s/E/RUN.BAT"
mkdir -p "$s/D/BAD"
{
  line 0x4100 P Bad 'x.exm nofile.icn' ''
  printf '4l00 P %-14s %-63s %-24s \r\n' Code 'c:\w.com' ''
  printf 'C200 P %-14s  %-62s %-24s \r\n' Late 'c:\l.com' ''
  printf 'C200 P  %-14s%-63s %-24s \r\n' Shifted 'c:\s.com' ''
  line 0xC200 S Long 'c:\b.bat' 'note'
} >"$s/D/BAD/KIVRO.CFG"

# GET: each step in a folder of its own, D:\Gn.
g=$work/get
setup "$g"
{
  printf 'e:\\KIVRO.COM SET > nul\r\nmd \\REF\r\ncd \\REF\r\ne:\\KIVRO.COM GET > e:\\R\\REF.TXT\r\n'
  for n in $(steps); do
    printf 'md \\G%d\r\ncd \\G%d\r\ne:\\HOG.COM %d e:\\KIVRO.COM GET > e:\\R\\G%d.TXT\r\n' \
      "$n" "$n" "$n" "$n"
  done
  # What a run touches: GET in an empty folder, again there (appending),
  # and without APPMGR.DAT.
  printf 'md \\M\r\ncd \\M\r\n'
  printf 'e:\\HOG.COM /S %s e:\\IMAGE.COM GET > e:\\R\\M1.TXT\r\n' "$room"
  printf 'e:\\HOG.COM /S %s e:\\IMAGE.COM GET > e:\\R\\M2.TXT\r\n' "$room"
  printf 'del c:\\_DAT\\APPMGR.DAT\r\n'
  printf 'e:\\HOG.COM /S %s e:\\IMAGE.COM GET > e:\\R\\M3.TXT\r\n' "$room"
  printf 'echo end > e:\\END.TXT\r\nexit\r\n'
} >>"$g/E/RUN.BAT"

session "$s" &
session "$g" &
wait

# A step: what KIVRO.COM wrote, then HOG's line "hog: B paragraphs,
# status S". Says how the step went, or what was wrong with it; $started
# tells whether a step before it started KIVRO.COM.
judge() {  # step-output reference-output files-after files-before reference-files
  [ -f "$1" ] || { echo "no output: DOSBox stopped in or before this step"; return 1; }
  tr -d '\r' <"$1" >"$work/got"
  hog=$(tail -n 1 "$work/got")
  sed '$d' "$work/got" >"$work/said"
  if [ "$hog" = 'hog: could not run it with those paragraphs' ]; then
    [ $started = no ] && [ ! -s "$work/said" ] && { echo "not started"; return 0; }
    echo "not started, after a step that started it"; return 1
  fi
  block=$(echo "$hog" | sed -n 's/^hog: \([0-9]*\) paragraphs, status [0-9]*$/\1/p')
  status=$(echo "$hog" | sed -n 's/^hog: [0-9]* paragraphs, status \([0-9]*\)$/\1/p')
  [ -n "$block" ] || { echo "HOG's line is missing: $hog"; return 1; }
  if [ "$block" -lt "$needs" ]; then
    printf 'kivro: not enough memory\r\nhog: %s paragraphs, status 8\r\n' "$block" >"$work/want"
    what="refused $block"
    after=$4
  else
    { cat "$2"; printf 'hog: %s paragraphs, status 0\r\n' "$block"; } >"$work/want"
    what="ran $block"
    after=$5
  fi
  cmp -s "$work/want" "$1" || {
    echo "block $block: status $status, and the output:"; tr -d '\r' <"$work/want" | diff - "$work/got"
    return 1
  }
  diff -r "$after" "$3" >/dev/null || { echo "$what, but its files are not right:"; diff -r "$after" "$3"; return 1; }
  echo "$what"
}

# The steps in order: those DOS does not start KIVRO.COM in (its file
# does not fit), then those it refuses, then those it runs in.
walk() {  # command
  started=no bad=0 refused='' ran='' edge_refused=no edge_ran=no
  for n in $(steps); do
    if [ "$1" = SET ]; then
      result=$(judge "$s/E/R/S$n.TXT" "$s/E/R/REF.TXT" "$s/E/R/S$n" "$s/E/R/BASE" "$s/E/R/REF")
    else
      result=$(judge "$g/E/R/G$n.TXT" "$g/E/R/REF.TXT" "$g/D/G$n" "$work/empty" "$g/D/REF")
    fi || { bad=$((bad + 1)); fail "$1 with $n paragraphs free: $result"; continue; }
    case $result in
      'not started') ;;
      refused*) started=yes; [ -n "$refused" ] || refused="$n (a block of ${result#refused })"
        [ "${result#refused }" = $((needs - 1)) ] && edge_refused=yes ;;
      ran*) started=yes; [ -n "$ran" ] || ran="$n (a block of ${result#ran })"
        [ "${result#ran }" = "$needs" ] && edge_ran=yes ;;
    esac
  done
  said="$1 with $first to $last paragraphs free: refused from $refused, runs from $ran"
  if [ $bad = 0 ] && [ -n "$refused" ] && [ -n "$ran" ] &&
     [ $edge_refused = yes ] && [ $edge_ran = yes ]; then
    pass "$said"
  elif [ $bad = 0 ]; then
    fail "$said; refused in a block of $((needs - 1)): $edge_refused, ran in one of $needs: $edge_ran"
  fi
}
mkdir -p "$work/empty"
for f in "$s" "$g"; do
  [ -f "$f/E/END.TXT" ] || { fail "a DOSBox start did not finish: $(basename "$f")"; tail -n 5 "$f/dosbox.log"; }
done
walk SET
walk GET

# What the runs touched.
while read -r command file what; do
  f=$s; [ "$command" = GET ] && f=$g
  hog=$(tr -d '\r' <"$f/E/R/$file.TXT" 2>/dev/null | tail -n 1)
  block=$(echo "$hog" | sed -n 's/^hog: \([0-9]*\) paragraphs, status [0-9]*, stack [0-9]* bytes, touched [0-9]* paragraphs$/\1/p')
  stack=$(echo "$hog" | sed -n 's/.*, stack \([0-9]*\) bytes,.*/\1/p')
  touched=$(echo "$hog" | sed -n 's/.*, touched \([0-9]*\) paragraphs$/\1/p')
  if [ -z "$block" ]; then
    fail "what $command $what touches: HOG said '$hog'"
  elif [ "$block" != "$needs" ]; then
    fail "what $command $what touches: a block of $block paragraphs, not the $needs it needs"
  elif [ $((touched + 16)) -le "$needs" ]; then
    pass "$command $what touches $touched of the $needs paragraphs, its stack $stack bytes"
  else
    fail "$command $what touches $touched paragraphs, its stack $stack bytes: not 256 bytes less than the $needs KIVRO.COM needs"
  fi
done <<EOF
SET M1 replacing a menu
SET M2 of the menu in place
SET M3 with faulty lines
SET M4 without KIVRO.CFG
GET M1 in an empty folder
GET M2 appending
GET M3 without APPMGR.DAT
EOF
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
