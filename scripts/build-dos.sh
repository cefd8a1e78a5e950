#!/bin/sh
# Builds KIVRO.COM, the DOS edition (8086 real mode, DOS 3.0 or later),
# from dos/ with bcc into build-dos/, and says its size.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh dos
mkdir -p build-dos
bcc -ansi -Md -O -o build-dos/KIVRO.COM dos/main.c dos/setcmd.c dos/getcmd.c \
  dos/rules.c dos/formats.c dos/text.c dos/dosio.c
size=$(wc -c <build-dos/KIVRO.COM)
echo "build-dos/KIVRO.COM: $size bytes"
# All of it, code and data, lives in one 64 KB segment.
[ "$size" -le 65280 ] || { echo "KIVRO.COM is too large for a .COM" >&2; exit 1; }
