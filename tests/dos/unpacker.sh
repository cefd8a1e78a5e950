#!/bin/sh
# KIVRO.COM's unpacker under DOSBox, on a test image made to hold every
# kind of run it reads: the longest copies (of a byte over itself, at a
# distance of one), the longest runs of bytes taken as they are, copies
# from far back, short ones. The image prints a checksum of itself
# (tests/dos/unpacked.s); run as it is and packed, it must print the one
# the host computes. (KIVRO.COM with too little memory to unpack in, or
# to run in, is tests/dos/memory.sh.)
# Usage: tests/dos/unpacker.sh BUILD-DOS (the folder scripts/build-dos.sh
# made: pack-com and unpack.com in it)
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-unpacker.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
size=2048

as86 -0 -b "$work/code.bin" "$here/unpacked.s" >/dev/null
{
  tail -c +257 "$work/code.bin"
  head -c 300 /dev/zero
  awk 'BEGIN { srand(3); for (i = 0; i < 700; i++) printf "%c", int(rand() * 256) }' >"$work/noise"
  cat "$work/noise"
  head -c 150 "$work/noise"
  awk 'BEGIN { for (i = 0; i < 40; i++) printf "AB"; for (i = 0; i < 9; i++) printf "menu%d ", i }'
  cat "$work/noise" "$work/noise"
} | head -c $size >"$work/image.com"
"$build/pack-com" "$build/unpack.com" "$work/image.com" "$work/packed.com"
want=$(od -An -v -tu1 "$work/image.com" | awk '
  { for (i = 1; i <= NF; i++) { s = (s * 2 % 65536) + int(s / 32768); s = (s + $i) % 65536 } }
  END { printf "%04X\n", s }')

mkdir -p "$work/C" "$work/A" "$work/work"
for kind in image packed; do
  got=$(C="$work/C" A="$work/A" WORK="$work/work" "$here/run-kivro.sh" "$work/$kind.com" | tr -d '\r')
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1)); echo "ok   the test image, $kind"
  else
    failed=$((failed + 1)); echo "FAIL the test image, $kind: checksum $got, not $want"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
