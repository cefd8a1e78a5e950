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
# The hosts' compilers check every const.
# shellcheck disable=SC2086
bcc -ansi -Md -O -Dconst= -Dvolatile= -Isrc -Idos -o build-dos/image.com dos/main.c \
  dos/system-dos.c dos/dos_calls.c $core
image=$(wc -c <build-dos/image.com)
# All of it, code and data, is loaded into one 64 KB segment.
[ "$image" -le 65280 ] || { echo "KIVRO.COM is too large for a .COM" >&2; exit 1; }
# KIVRO.COM is that image packed, behind the unpacker that rebuilds it in
# memory at each start.
rm -f build-dos/KIVRO.COM
${CXX:-c++} -O2 -o build-dos/pack-com scripts/pack-com.cc
as86 -0 -b build-dos/unpack.bin dos/unpack.s >/dev/null
tail -c +257 build-dos/unpack.bin >build-dos/unpack.com  # from 100h on
build-dos/pack-com build-dos/unpack.com build-dos/image.com build-dos/KIVRO.COM
size=$(wc -c <build-dos/KIVRO.COM)
echo "build-dos/KIVRO.COM: $size bytes ($image unpacked)"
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
