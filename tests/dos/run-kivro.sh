#!/bin/sh
# Runs KIVRO.COM under DOSBox, headless: drive C: is folder $C, or the FAT
# floppy image $C_IMAGE or the FAT16 hard disk $C_DISK (tests/dos/images.sh)
# when given; drive A: is folder $A or the image $A_IMAGE (when given);
# the current drive D: is the work folder $WORK or the image $WORK_IMAGE.
# Prints the program's standard output as it wrote it (CR LF) on standard
# output, and exits with its exit status (ERRORLEVEL). $BEFORE, when
# given, is a DOS command run first, in the work folder. $DIR, when given,
# is the DOS folder the program runs in instead of D:\ (C:\, C:\_DAT).
# With $INJECT (an INJECT.COM, tests/dos/inject.s) and $INJECT_ARGS (its N
# and CODE), INJECT.COM is armed just before KIVRO.COM; with $RECORD too,
# the record of KIVRO.COM's file calls is written to that host file.
# DOSBox is stopped after KIVRO_CASE_LIMIT seconds (60 unless given).
# Usage: C=dir|C_IMAGE=file|C_DISK=file [A=dir|A_IMAGE=file] WORK=dir|WORK_IMAGE=file
#        tests/dos/run-kivro.sh KIVRO.COM ARG...
set -eu
com=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
tools=$(mktemp -d "${TMPDIR:-/tmp}/kivro-dos.XXXXXX")
trap 'rm -rf "$tools"' EXIT
cp "$com" "$tools/KIVRO.COM"
[ -z "${INJECT:-}" ] || cp "$INJECT" "$tools/INJECT.COM"
{
  printf '@echo off\r\n'
  printf 'd:\r\n'
  [ -z "${DIR:-}" ] || printf '%.2s\r\ncd %s\r\n' "$DIR" "${DIR#??}"
  [ -z "${BEFORE:-}" ] || printf '%s\r\n' "$BEFORE"
  [ -z "${INJECT:-}" ] || printf 'e:\\INJECT.COM %s\r\n' "$INJECT_ARGS"
  printf 'e:\\KIVRO.COM %s > e:\\OUT.TXT\r\n' "$*"
  # The exit status through the ERRORLEVEL ladder, highest first.
  i=255
  while [ $i -ge 0 ]; do
    printf 'if errorlevel %d goto s%d\r\n' $i $i
    i=$((i - 1))
  done
  i=255
  while [ $i -ge 0 ]; do
    printf ':s%d\r\necho %d> e:\\STATUS.TXT\r\ngoto done\r\n' $i $i
    i=$((i - 1))
  done
  printf ':done\r\n'
  # Written once the status is kept: INJECT.COM's own would replace it.
  [ -z "${RECORD:-}" ] || printf 'e:\\INJECT.COM 0 253 e:\\CALLS.LOG\r\n'
  printf 'exit\r\n'
} >"$tools/RUN.BAT"
if [ -n "${C_DISK:-}" ]; then
  set -- -conf "$here/dosbox.conf" -c "imgmount c \"$C_DISK\" -size 512,63,16,40 -t hdd"
elif [ -n "${C_IMAGE:-}" ]; then
  set -- -conf "$here/dosbox.conf" -c "imgmount c \"$C_IMAGE\" -t floppy"
else
  set -- -conf "$here/dosbox.conf" -c "mount c \"$C\""
fi
if [ -n "${WORK_IMAGE:-}" ]; then
  set -- "$@" -c "imgmount d \"$WORK_IMAGE\" -t floppy"
else
  set -- "$@" -c "mount d \"$WORK\""
fi
if [ -n "${A_IMAGE:-}" ]; then
  set -- "$@" -c "imgmount a \"$A_IMAGE\" -t floppy"
elif [ -n "${A:-}" ]; then
  set -- "$@" -c "mount a \"$A\""
fi
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "${KIVRO_CASE_LIMIT:-60}" \
  dosbox "$@" -c "mount e \"$tools\"" -c "e:\\RUN.BAT" >"$tools/dosbox.log" 2>&1 || true
[ -f "$tools/STATUS.TXT" ] || { echo "run-kivro.sh: DOSBox did not finish" >&2; cat "$tools/dosbox.log" >&2; exit 125; }
if [ -n "${RECORD:-}" ]; then
  cp "$tools/CALLS.LOG" "$RECORD" || { echo "run-kivro.sh: no record of the calls" >&2; exit 125; }
fi
cat "$tools/OUT.TXT"
exit "$(tr -d '\r\n ' <"$tools/STATUS.TXT")"
