#!/bin/sh
# Writes the benchmarks' full menu into the current folder: KIVRO.CFG with
# 38 entries (EXM programs on both drives) naming 22 icon files, and the
# icon files.
set -eu
i=0
while [ $i -lt 38 ]; do
  case $((i % 3)) in 0) p="a:\\p$i" ;; 1) p="c:\\bin\\p$i" ;; *) p="p$i" ;; esac
  if [ $((i % 2)) = 1 ]; then p="$p.exm"; else p="$p.com"; fi
  if [ $i -lt 22 ]; then
    p="$p ic$i.icn"
    head -c 200 /dev/urandom >"ic$i.icn"
  fi
  printf '%04X P %-14s %-63s %-24s \r\n' "$i" "entry $i" "$p" "comment $i"
  i=$((i + 1))
done >KIVRO.CFG
