#!/bin/sh
# The cases only DOS has, run on KIVRO.COM under DOSBox: device names where
# a file is read, 8.3 names, and real FAT disk images: every byte of the
# data file written, a full drive C: at every write SET makes, a card whose
# root folder is full. Read-only attributes are skipped, with the reason:
# DOSBox keeps no DOS attributes on a mounted host folder.
# Usage: tests/dos/dos_cases.sh KIVRO.COM
set -eu
com=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/images.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-dos-cases.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0 skipped=0

line() { printf '%04X %s %-14s %-63s %-24s \r\n' "$1" "$2" "$3" "$4" "$5"; }
icon() { awk -v s="$1" 'BEGIN { for (i = 0; i < 200; i++) printf "%c", 32 + (s * 7 + i * 13) % 90 }'; }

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
C="$t/C" A="$t/A" WORK="$t/work" "$here/run-kivro.sh" "$com" SET >"$t/raw" || status=$?
tr -d '\r' <"$t/raw" >"$t/out"
{
  echo "KIVRO V1.3-00 by Oskeny"
  first=yes
  for d in $devices; do
    [ $first = yes ] && printf '8 entries (ROM:0+EXM:0+DOS:8) registered,\n'
    first=no
    echo "iconfile ($d) open fail, errno=22 (Invalid argument)"
  done
  echo "8 icons registered"
  # Installed, and the status says the icons were not.
  echo "kivro: APPMGR.DAT is in place, but not all of it is as KIVRO.CFG says (see above), errno=22 (Invalid argument)"
  echo "status $status"
} >"$t/want"
echo "status 22" | cat "$t/out" - >"$t/got"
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
C="$t/C" A="$t/A" WORK="$t/work" "$here/run-kivro.sh" "$com" SET >"$t/raw" || status=$?
tr -d '\r' <"$t/raw" >"$t/out"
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
C_IMAGE="$t/c.img" WORK="$t/work" "$here/run-kivro.sh" "$com" SET >"$t/raw" || status=$?
tr -d '\r' <"$t/raw" >"$t/out"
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

# Full disks, on real FAT images: drive C: (a FAT16 disk) with 512 bytes to 12 KB free,
# in steps of 512 bytes, so that SET meets the full disk at every write it
# makes. (With no free cluster at all DOSBox takes every write and keeps
# none of it: that case is DOSBox's, and skipped.)
# Each run installs the new menu or ends with errno=28, the old menu, its
# backup and the list as they were, and nothing of its own left.
# Makes the FAT16 disk $1 with drive C:'s files of $t/files in _DAT, then
# a filler file that leaves $2 bytes free.
full_image() {
  fat16_disk "$1"
  part=$1@@32256
  mmd -i "$part" ::/_DAT
  for f in "$t"/files/*; do mcopy -i "$part" "$f" "::/_DAT/$(basename "$f")"; done
  leave_free "$part" "$2"
}
t=$work/full
mkdir -p "$t/work" "$t/files"
for i in 1 2 3 4 5; do line $i P "N$i" "c:\\p$i.exm ic$i.icn" ""; done >"$t/work/KIVRO.CFG"
for i in 1 2 3 4 5; do icon $i >"$t/work/IC$i.ICN"; done
printf 'the old menu' >"$t/files/APPMGR.DAT"
printf 'the older one' >"$t/files/APPMGR.BAK"
printf 'old list' >"$t/files/APNAME.LST"
free=512 full_ok=yes
while [ $free -le 12288 ]; do
  img=$t/c$free.img
  full_image "$img" "$free"
  status=0
  C_DISK="$img" WORK="$t/work" "$here/run-kivro.sh" "$com" SET >"$t/raw" || status=$?
  tr -d '\r' <"$t/raw" >"$t/out"
  names=$(mdir -b -i "$img@@32256" ::/_DAT 2>/dev/null | sed 's|.*/||' | LC_ALL=C sort | tr '\n' ' ')
  mtype -i "$img@@32256" ::/_DAT/APPMGR.DAT >"$t/dat" 2>/dev/null || true
  if [ $status = 0 ]; then
    [ "$(wc -c <"$t/dat")" = $((4374 + 5 * 200)) ] || { full_ok=no; echo "FAIL full C: with $free free: a data file of $(wc -c <"$t/dat") bytes"; }
  elif [ $status = 28 ] && grep -q 'errno=28 (No space left on device)' "$t/out"; then
    cmp -s "$t/dat" "$t/files/APPMGR.DAT" || { full_ok=no; echo "FAIL full C: with $free free: the old menu changed"; }
    [ "$names" = "APNAME.LST APPMGR.BAK APPMGR.DAT " ] || { full_ok=no; echo "FAIL full C: with $free free: left $names"; }
  else
    full_ok=no; echo "FAIL full C: with $free free: status $status"; cat "$t/out"
  fi
  rm -f "$img"
  free=$((free + 512))
done
if [ $full_ok = yes ]; then passed=$((passed + 1)); echo "ok   full drive C:, 512 bytes to 12 KB free"; else failed=$((failed + 1)); fi

# A full card: the card's list (19 EXM programs on A:, over 1 KB) meets
# the full card at 512 bytes and 1 KB free. Each run ends with errno=28
# and changes nothing: the old menu and list on C:, the card's old list,
# no list in the making left on the card.
t=$work/fullcard
mkdir -p "$t/work" "$t/files"
i=1
while [ $i -le 19 ]; do
  line $i P "A$i" "a:\\programs\\a-long-folder-name\\program$i.exm" ""; i=$((i + 1))
done >"$t/work/KIVRO.CFG"
printf 'old card list' >"$t/files/APNAME.LST"
card_ok=yes
for free in 512 1024; do
  rm -rf "$t/C" && mkdir -p "$t/C/_DAT"
  printf 'the old menu' >"$t/C/_DAT/APPMGR.DAT"
  printf 'old list' >"$t/C/_DAT/APNAME.LST"
  img=$t/a$free.img
  fat12_card "$img"
  mcopy -i "$img" "$t/files/APNAME.LST" ::/APNAME.LST
  leave_free "$img" "$free"
  status=0
  C="$t/C" A_IMAGE="$img" WORK="$t/work" "$here/run-kivro.sh" "$com" SET >"$t/raw" || status=$?
  tr -d '\r' <"$t/raw" >"$t/out"
  names=$(mdir -b -i "$img" :: 2>/dev/null | sed 's|.*/||' | LC_ALL=C sort | tr '\n' ' ')
  mtype -i "$img" ::/APNAME.LST >"$t/list" 2>/dev/null || true
  if [ $status != 28 ] || ! grep -q 'errno=28 (No space left on device)' "$t/out"; then
    card_ok=no; echo "FAIL full card with $free free: status $status"; cat "$t/out"
  fi
  [ "$(cat "$t/C/_DAT/APPMGR.DAT")" = 'the old menu' ] && [ "$(cat "$t/C/_DAT/APNAME.LST")" = 'old list' ] &&
    [ "$(ls "$t/C/_DAT" | tr '\n' ' ')" = 'APNAME.LST APPMGR.DAT ' ] ||
    { card_ok=no; echo "FAIL full card with $free free: C: changed: $(ls "$t/C/_DAT" | tr '\n' ' ')"; }
  cmp -s "$t/list" "$t/files/APNAME.LST" && [ "$names" = "APNAME.LST FILLER " ] ||
    { card_ok=no; echo "FAIL full card with $free free: the card holds $names"; }
  rm -f "$img"
done
if [ $card_ok = yes ]; then passed=$((passed + 1)); echo "ok   full card, 512 bytes and 1 KB free"; else failed=$((failed + 1)); fi

# GET into a full disk: the work drive D: a FAT12 disk with 512 bytes to
# 3 KB free, where the full menu's block (5 KB) meets the full disk in
# KIVRO.CFG. Each run ends with errno=28, the menu and the old text of
# KIVRO.CFG kept. (DOSBox cuts no file on an image, so what GET wrote
# after the old text stays there; the cut back is shown on folders by the
# fault sweep's short writes. With more room free the icon files come
# first, and DOSBox takes their writes on a full image and keeps none.)
t=$work/getfull
mkdir -p "$t/C/_DAT" "$t/make/C/_DAT" "$t/make/A" "$t/make/work"
(cd "$t/make/work" && i=0 && while [ $i -lt 38 ]; do
  case $((i % 3)) in 0) p="a:\\p$i" ;; 1) p="c:\\bin\\p$i" ;; *) p="p$i" ;; esac
  if [ $i -lt 22 ]; then p="$p.exm ic$i.icn"; icon $i >"IC$i.ICN"; else p="$p.com"; fi
  line $i P "entry $i" "$p" "comment $i"; i=$((i + 1)); done >KIVRO.CFG)
C="$t/make/C" A="$t/make/A" WORK="$t/make/work" "$here/run-kivro.sh" "$com" SET >/dev/null
cp "$t/make/C/_DAT/APPMGR.DAT" "$t/C/_DAT/APPMGR.DAT"
printf '; mine\r\n' >"$t/mine"
get_ok=yes
for free in 512 1024 1536 2048 2560 3072; do
  img=$t/d$free.img
  fat12_card "$img"
  mcopy -i "$img" "$t/mine" ::/KIVRO.CFG
  leave_free "$img" "$free"
  status=0
  C="$t/C" WORK_IMAGE="$img" "$here/run-kivro.sh" "$com" GET >"$t/raw" || status=$?
  tr -d '\r' <"$t/raw" >"$t/out"
  mtype -i "$img" ::/KIVRO.CFG >"$t/cfg" 2>/dev/null || true
  if [ $status != 28 ] || ! grep -q 'errno=28 (No space left on device)' "$t/out"; then
    get_ok=no; echo "FAIL GET into $free free: status $status"; cat "$t/out"
  fi
  head -c "$(wc -c <"$t/mine")" "$t/cfg" | cmp -s - "$t/mine" || { get_ok=no; echo "FAIL GET into $free free: KIVRO.CFG lost its text"; }
  cmp -s "$t/C/_DAT/APPMGR.DAT" "$t/make/C/_DAT/APPMGR.DAT" || { get_ok=no; echo "FAIL GET into $free free: the menu changed"; }
  rm -f "$img"
done
if [ $get_ok = yes ]; then passed=$((passed + 1)); echo "ok   GET into a full disk, 512 bytes to 3 KB free"; else failed=$((failed + 1)); fi

# A card whose root folder is full (224 entries on a 1.44 MB disk): its
# list cannot be made, which is a failure with its number, nothing
# installed; never taken for a missing card.
t=$work/rootfull
mkdir -p "$t/C/_DAT" "$t/work" "$t/many"
line 1 P A "a:\\x.exm" "" >"$t/work/KIVRO.CFG"
printf 'the old menu' >"$t/C/_DAT/APPMGR.DAT"
i=0
while [ $i -lt 224 ]; do : >"$t/many/F$i"; i=$((i + 1)); done
head -c 1474560 /dev/zero >"$t/a.img"
mformat -i "$t/a.img" -f 1440 ::
mcopy -i "$t/a.img" "$t"/many/* ::/
status=0
C="$t/C" A_IMAGE="$t/a.img" WORK="$t/work" "$here/run-kivro.sh" "$com" SET >"$t/raw" || status=$?
tr -d '\r' <"$t/raw" >"$t/out"
# DOSBox answers a create in a full root folder with "path not found"
# (DOS itself with "access denied", 13).
printf 'KIVRO V1.3-00 by Oskeny\nkivro: could not create A:\\APNAME.LST, errno=2 (No such file or directory)\nstatus 2\n' >"$t/want"
echo "status $status" | cat "$t/out" - >"$t/got"
check "a card whose root folder is full" "$t/want" "$t/got"
printf 'the old menu' >"$t/old"
check "a card whose root folder is full: the old menu" "$t/old" "$t/C/_DAT/APPMGR.DAT"

for s in "read-only attributes: DOSBox keeps no DOS attributes on a mounted folder" \
         "a drive with no free cluster at all: DOSBox takes every write and keeps none"; do
  skipped=$((skipped + 1)); echo "skip $s"
done
echo "$passed passed, $failed failed, $skipped skipped"
[ $failed = 0 ]
