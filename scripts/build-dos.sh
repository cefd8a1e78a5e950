#!/bin/sh
# Builds KIVRO.COM, the DOS edition (8086 real mode, DOS 3.0 or later),
# with bcc into build-dos/: the core of src/ (the same files the hosts
# compile) over the DOS system layer of dos/, then packed. Says its size,
# and makes the zip a DOS user is given: build-dos/kivro-<version>-dos.zip,
# holding KIVRO.COM and README.TXT (DOS text, 8.3 names).
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh dos-build
mkdir -p build-dos
core=$(sed -n '/^set(core_sources/,/^)/p' CMakeLists.txt | grep '^ *src/' | tr -d ' ')
# bcc's compiler knows no const: its C library's headers define it away,
# and so does the command line for the files that include none of them.
# The hosts' compilers check every const. The linker's map of symbols
# (-M) tells where the program's data begins and ends.
# shellcheck disable=SC2086
bcc -ansi -Md -O -Isrc -Idos -X-M -o build-dos/image.com dos/main.c \
  dos/system-dos.c dos/dos_calls.c $core >build-dos/image.map
image=$(wc -c <build-dos/image.com)
# All of it, code and data, is loaded into one 64 KB segment.
[ "$image" -le 65280 ] || { echo "KIVRO.COM is too large for a .COM" >&2; exit 1; }
# The memory a run needs, in paragraphs from the PSP up: the PSP and the
# code up to the data's own segment (__segoff paragraphs), the data and
# buffers in it (up to __end; the program takes no memory from DOS) and
# the stack, which begins at the top of that segment or of the memory DOS
# gave, where that comes first. The deepest stack SET and GET take is
# 2,544 bytes (measured under DOSBox by tests/dos/memory.sh, which checks
# that this room holds every run it measures with 256 bytes to spare;
# bcc's frames along the deepest calls add up to the same); the rest of
# the 3 KB is for DOS and the interrupt handlers that run on the stack.
stack=3072
symbol() { awk -v name="$1" '$2 == name { print "0x" $4 }' build-dos/image.map; }
segoff=$(symbol __segoff)
data_end=$(symbol __end)
[ -n "$segoff" ] && [ -n "$data_end" ] || { echo "bcc's map names no __segoff or __end" >&2; exit 1; }
[ $((data_end + stack)) -le 65534 ] || { echo "KIVRO.COM's data and stack are over 64 KB" >&2; exit 1; }
needs=$((segoff + (data_end + stack + 15) / 16))
# KIVRO.COM is that image packed, behind the unpacker that rebuilds it in
# memory at each start.
rm -f build-dos/KIVRO.COM
${CXX:-c++} -O2 -o build-dos/pack-com scripts/pack-com.cc
as86 -0 -b build-dos/unpack.bin dos/unpack.s >/dev/null
tail -c +257 build-dos/unpack.bin >build-dos/unpack.com  # from 100h on
build-dos/pack-com build-dos/unpack.com build-dos/image.com build-dos/KIVRO.COM "$needs"
size=$(wc -c <build-dos/KIVRO.COM)
echo "build-dos/KIVRO.COM: $size bytes ($image unpacked), runs in $needs paragraphs"
# It has to fit where the handheld keeps its programs.
[ "$size" -le 24576 ] || { echo "KIVRO.COM is over 24 KB" >&2; exit 1; }

version=$(sed -n 's/^project(kivro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if LC_ALL=C grep -q "$(printf '[^\r]$')" dos/README.TXT; then
  echo "dos/README.TXT has a line without CR LF" >&2
  exit 1
fi
cp dos/README.TXT build-dos/README.TXT
rm -f "build-dos/kivro-$version-dos.zip"
(cd build-dos && cmake -E tar cf "kivro-$version-dos.zip" --format=zip KIVRO.COM README.TXT)
echo "build-dos/kivro-$version-dos.zip"
