#!/bin/sh
# The cases only DOS has, run on KIVRO.COM under DOSBox: device names where
# a file is read, 8.3 names, and a real FAT disk image. Two more are skipped, with the reason:
# a full drive (DOSBox's mount -freesize changes only the free space it
# reports; writes go on), and read-only attributes (DOSBox keeps no DOS
# attributes on a mounted host folder).
# Usage: tests/dos/dos_cases.sh KIVRO.COM
set -eu
com=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-dos-cases.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0 skipped=0

line() { printf '%04X %s %-14s %-63s %-24s \r\n' "$1" "$2" "$3" "$4" "$5"; }

check() {  # name want-file got-file
  if cmp -s "$2" "$3"; then
    passed=$((passed + 1)); echo "ok   $1"
  else
    failed=$((failed + 1)); echo "FAIL $1"; diff "$2" "$3" || true
  fi
}

# A device name as an icon word is refused at once, never read (CON would
# wait for the keyboard), and an empty image takes its place.
t=$work/devices
mkdir -p "$t/C/_DAT" "$t/A" "$t/work/icons"
devices='NUL CON AUX PRN COM1 LPT1 icons\NUL.ICN C:\NUL'
for d in $devices; do line 1 P d "d.com $d" ""; done >"$t/work/KIVRO.CFG"
status=0
C="$t/C" A="$t/A" WORK="$t/work" "$here/run-kivro.sh" "$com" SET | tr -d '\r' >"$t/out" || status=$?
{
  echo "KIVRO V1.3-00 by Oskeny"
  first=yes
  for d in $devices; do
    [ $first = yes ] && printf '8 entries (ROM:0+EXM:0+DOS:8) registered, '
    first=no
    echo "iconfile ($d) open fail, errno=22 (Invalid argument)"
  done
  echo "8 icons registered"
  echo "status $status"
} >"$t/want"
echo "status 0" | cat "$t/out" - >"$t/got"
check "device names as icon files" "$t/want" "$t/got"
dat=$(wc -c <"$t/C/_DAT/APPMGR.DAT")
[ "$dat" = $((4374 + 8 * 200)) ] || { failed=$((failed + 1)); echo "FAIL device names: data file of $dat bytes"; }

# 8.3 names: a longer name is cut to eight characters and three, as DOS
# cuts it, so the icon word finds the file DOS would.
t=$work/names
mkdir -p "$t/C/_DAT" "$t/A" "$t/work"
awk 'BEGIN { for (i = 0; i < 200; i++) printf "%c", 65 + i % 26 }' >"$t/work/ICONFILE.ICN"
line 1 P n "n.com iconfile1.icns" "" >"$t/work/KIVRO.CFG"
status=0
C="$t/C" A="$t/A" WORK="$t/work" "$here/run-kivro.sh" "$com" SET | tr -d '\r' >"$t/out" || status=$?
printf 'KIVRO V1.3-00 by Oskeny\n1 entries (ROM:0+EXM:0+DOS:1) registered, 1 icons registered\nstatus 0\n' >"$t/want"
echo "status $status" | cat "$t/out" - >"$t/got"
check "8.3 names" "$t/want" "$t/got"
tail -c 200 "$t/C/_DAT/APPMGR.DAT" >"$t/block"
check "8.3 names: the image" "$t/work/ICONFILE.ICN" "$t/block"

# A real FAT disk (an image made with mtools, whose free clusters hold
# other bytes): every byte up to the icon area is written, the unused
# entry slots as zeros; a seek past the file's end would leave them to the
# disk, or end the file there.
t=$work/image
mkdir -p "$t/work"
head -c 1474560 /dev/zero | tr '\0' '\252' >"$t/c.img"
mformat -i "$t/c.img" -f 1440 ::
mmd -i "$t/c.img" ::/_DAT
line 1 P One "a.com" "note" >"$t/work/KIVRO.CFG"
status=0
C_IMAGE="$t/c.img" WORK="$t/work" "$here/run-kivro.sh" "$com" SET | tr -d '\r' >"$t/out" || status=$?
mcopy -i "$t/c.img" ::/_DAT/APPMGR.DAT "$t/dat"
printf '\000\000\001\000\022\000\000\302\377\377\001\000\000\000One' >"$t/want"
head -c 12 /dev/zero >>"$t/want"
printf 'a.com' >>"$t/want"
head -c 59 /dev/zero >>"$t/want"
printf 'note' >>"$t/want"
head -c $((21 + 37 * 115 + 1)) /dev/zero >>"$t/want"
check "unused slots on a FAT disk: the data file" "$t/want" "$t/dat"
printf 'KIVRO V1.3-00 by Oskeny\n1 entries (ROM:0+EXM:0+DOS:1) registered, 0 icons registered\nstatus 0\n' >"$t/want"
echo "status $status" | cat "$t/out" - >"$t/got"
check "unused slots on a FAT disk: the run" "$t/want" "$t/got"

for s in "a full drive: DOSBox's -freesize only changes the free space it reports" \
         "read-only attributes: DOSBox keeps no DOS attributes on a mounted folder"; do
  skipped=$((skipped + 1)); echo "skip $s"
done
echo "$passed passed, $failed failed, $skipped skipped"
[ $failed = 0 ]
