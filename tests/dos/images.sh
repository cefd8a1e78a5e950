# FAT disk images for the DOS tests, made with mtools and mounted by
# DOSBox's imgmount; sourced by the test scripts.

# fat16_disk FILE: a 20 MB hard disk of one FAT16 partition (40 cylinders,
# 16 heads, 63 sectors a track; clusters of one sector), its partition table
# written by hand. mtools reaches the partition as "$FILE@@32256", DOSBox
# mounts the disk with: imgmount c FILE -size 512,63,16,40 -t hdd.
fat16_disk() {
  head -c $((40 * 16 * 63 * 512)) /dev/zero >"$1"
  mformat -i "$1@@32256" -t 40 -h 16 -n 63 -H 63 -c 1 ::
  # The one entry: active, type 6 (FAT16), CHS 0/1/1 to 39/15/63, from
  # sector 63 on for 40,257 sectors; then the boot signature.
  printf '\200\001\001\000\006\017\077\047\077\000\000\000\101\235\000\000' |
    dd of="$1" bs=1 seek=446 conv=notrunc 2>/dev/null
  printf '\125\252' | dd of="$1" bs=1 seek=510 conv=notrunc 2>/dev/null
}

# fat12_card FILE: a 1.44 MB card (FAT12, as a floppy).
fat12_card() {
  head -c 1474560 /dev/zero >"$1"
  mformat -i "$1" -f 1440 ::
}

# leave_free TARGET BYTES: a file FILLER in the root of TARGET (an mtools
# image name) that leaves BYTES free, where more are.
leave_free() {
  avail=$(mdir -i "$1" :: 2>/dev/null | awk '/bytes free/ { gsub(/[^0-9]/, "", $0); print; exit }')
  [ "$avail" -gt "$2" ] || return 0
  filler=$(mktemp "${TMPDIR:-/tmp}/kivro-filler.XXXXXX")
  head -c $((avail - $2)) /dev/zero >"$filler"
  mcopy -i "$1" "$filler" ::/FILLER
  rm -f "$filler"
}

# to_image TARGET FOLDER: the files and folders of FOLDER into the root of
# TARGET (an mtools image name).
to_image() {
  for f in "$2"/* "$2"/.[!.]*; do
    [ -e "$f" ] && mcopy -s -i "$1" "$f" ::/
  done
  return 0
}

# from_image TARGET FOLDER: what the root of TARGET holds, into FOLDER.
from_image() {
  mkdir -p "$2"
  if mdir -i "$1" -b :: 2>/dev/null | grep -q .; then
    mcopy -s -n -i "$1" '::/*' "$2/"
  fi
}
