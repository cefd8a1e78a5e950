#!/bin/sh
# Speed of KIVRO.COM under DOSBox, at a fixed 3,000 cycles a millisecond:
# SET and GET of a full menu (38 entries, 22 icons), each run ten times in
# one DOSBox start, against as many runs that only print the usage; the
# difference, times 3,000, is the cycles one run takes. SET is measured
# twice: of a new menu (C:\_DAT and A:\ emptied before each run, the
# usage runs it is set against emptying them too) and of an unchanged one.
# And the start itself (unpacking, then the usage) against a program that
# only ends. DOSBox runs INT 21h natively, so its cycles barely see the DOS
# calls: their counts (tests/dos/calls.sh), which carry over to the
# handheld, stand beside them.
# Usage: bench/dos.sh [KIVRO.COM]
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
com=${1:-$top/build-dos/KIVRO.COM}
work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-dos-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/C/_DAT" "$work/A" "$work/work"
cp "$com" "$work/work/KIVRO.COM"
printf '\303' >"$work/work/END.COM"  # RET: back to DOS at once
cd "$work/work"
"$top/bench/full-menu.sh"
# The project's DOSBox settings, at a fixed speed.
printf '[cpu]\ncycles=fixed 3000\n' >"$work/fixed.conf"
# Seconds for ten runs of `$1` (batch lines, split at '|', run in the work
# folder; {n} stands for the run's number, a mark no batch line holds
# otherwise).
ten_runs() {
  {
    printf '@echo off\r\nd:\r\n'
    n=0
    while [ $n -lt 10 ]; do printf '%s\r\n' "$1" | sed "s/{n}/$n/g; s/|/\r\n/g"; n=$((n + 1)); done
    printf 'exit\r\n'
  } >"$work/work/RUN.BAT"
  start=$(date +%s.%N)
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox \
    -conf "$top/tests/dos/dosbox.conf" -conf "$work/fixed.conf" -c "mount c \"$work/C\"" -c "mount a \"$work/A\"" \
    -c "mount d \"$work/work\"" -c "d:\\RUN.BAT" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
# GET runs each in an empty folder of its own; the other runs make one
# too, so that each difference is the program's alone.
nothing=$(ten_runs 'md g{n}|cd g{n}|..\END.COM >NUL|cd ..')
rm -rf g[0-9]
usage=$(ten_runs 'md g{n}|cd g{n}|..\KIVRO.COM >NUL|cd ..')
rm -rf g[0-9]
# The menu and its lists gone, as before a first SET (patterns that DOS's
# DEL takes without asking).
empty='del C:\_DAT\APPMGR.* >NUL|del C:\_DAT\APNAME.* >NUL|del A:\APNAME.* >NUL'
usage_empty=$(ten_runs "$empty|KIVRO.COM >NUL")
set_new=$(ten_runs "$empty|KIVRO.COM SET >NUL")
# The last of them left the menu in place: each of these finds it so.
set_same=$(ten_runs 'md g{n}|cd g{n}|cd ..|KIVRO.COM SET >NUL')
rm -rf g[0-9]
get=$(ten_runs 'md g{n}|cd g{n}|..\KIVRO.COM GET >NUL|cd ..')
cycles() { awk -v t="$1" -v u="${2:-$usage}" 'BEGIN { printf "%d", (t - u) / 10 * 3000000 }'; }
counts=$("$top/tests/dos/calls.sh" "$com" || true)
calls() { printf '%s\n' "$counts" | sed -n "s/.*$1: \([0-9]*\) DOS calls.*/\1/p"; }
echo "run            cycles (under DOSBox, 3,000 a millisecond)  DOS calls"
printf '%-14s %-44s %s\n' start "$(cycles "$usage" "$nothing")" -
printf '%-14s %-44s %s\n' "SET new" "$(cycles "$set_new" "$usage_empty")" "$(calls 'SET of a new menu')"
printf '%-14s %-44s %s\n' "SET unchanged" "$(cycles "$set_same")" "$(calls 'SET of an unchanged menu')"
printf '%-14s %-44s %s\n' GET "$(cycles "$get")" "$(calls 'GET of the full menu')"
