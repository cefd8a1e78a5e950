#!/bin/sh
# Speed of KIVRO.COM under DOSBox, at a fixed 3,000 cycles a millisecond:
# SET and GET of a full menu (38 entries, 22 icons), each run ten times in
# one DOSBox start, against as many runs that only print the usage; the
# difference, times 3,000, is the cycles one run takes. And the start
# itself (unpacking, then the usage) against a program that only ends.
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
set=$(ten_runs 'md g{n}|cd g{n}|cd ..|KIVRO.COM SET >NUL')
rm -rf g[0-9]
get=$(ten_runs 'md g{n}|cd g{n}|..\KIVRO.COM GET >NUL|cd ..')
cycles() { awk -v t="$1" -v u="${2:-$usage}" 'BEGIN { printf "%d", (t - u) / 10 * 3000000 }'; }
echo "run    cycles (under DOSBox, 3,000 a millisecond)"
echo "start  $(cycles "$usage" "$nothing")"
echo "SET    $(cycles "$set")"
echo "GET    $(cycles "$get")"
