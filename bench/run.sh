#!/bin/sh
# Benchmark of kivro, side by side with public tools, in one run:
#  - SET on configurations of the given sizes (MB; default 1 10 100) made of
#    many GET sections, against `wc -l` on the same file: wall time (hyperfine)
#    and peak memory (/usr/bin/time);
#  - SET and GET on a full menu (38 entries, 22 icons) against `cp` of that
#    data file: instructions for the whole process (valgrind's callgrind).
# Prints each figure and ratio. Usage: bench/run.sh [MB ...]
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
sizes=${*:-1 10 100}
scripts/deps.sh build bench
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target kivro >/dev/null
kivro=$top/build/kivro
work=$top/build/bench
rm -rf "$work"
mkdir -p "$work/menu/C/_DAT" "$work/menu/A" "$work/menu/get"

# A full menu: 38 entries, 22 icons, EXM programs on both drives.
cd "$work/menu"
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
export KIVRO_ROOT="$work/menu"
"$kivro" SET >/dev/null
(cd get && "$kivro" GET >/dev/null)
section=$work/menu/get/KIVRO.CFG

# Configurations of N MB: GET sections one after the other.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mean_ms() {
  hyperfine -N --warmup 2 --runs "$1" --export-json "$work/h.json" "$2" \
    >/dev/null 2>&1
  awk -F: '/"mean"/ { gsub(/[ ,]/, "", $2); printf "%.2f", $2 * 1000; exit }' \
    "$work/h.json"
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

echo "Configuration size: SET wall time against wc -l, and peak memory"
printf '%8s %10s %10s %7s %12s %10s\n' MB "SET ms" "wc -l ms" ratio "+ms per +MB" "peak KB"
first_peak=""
prev_mb=0
prev_ms=0
for mb in $sizes; do
  dir=$work/cfg$mb
  mkdir -p "$dir/C/_DAT" "$dir/A"
  bytes=$((mb * 1024 * 1024))
  size=$(wc -c <"$section")
  copies=$((bytes / size + 1))
  # Doubling keeps this fast for 100 MB.
  cp "$section" "$dir/part"
  n=1
  while [ $((n * 2)) -le $copies ]; do
    cat "$dir/part" "$dir/part" >"$dir/part2" && mv "$dir/part2" "$dir/part"
    n=$((n * 2))
  done
  cp "$dir/part" "$dir/KIVRO.CFG"
  while [ $n -lt $copies ]; do cat "$section" >>"$dir/KIVRO.CFG"; n=$((n + 1)); done
  rm "$dir/part"
  cd "$dir"
  export KIVRO_ROOT="$dir"
  set_ms=$(mean_ms 10 "$kivro SET")
  wc_ms=$(mean_ms 10 "wc -l $dir/KIVRO.CFG")
  peak=$(peak_kb "$kivro" SET)
  [ -z "$first_peak" ] && first_peak=$peak
  # The cost of each MB more than the size before: flat when SET grows
  # linearly with the configuration.
  marginal=$(awk -v a="$set_ms" -v b="$prev_ms" -v m="$mb" -v p="$prev_mb" \
    'BEGIN { printf "%.2f", (a - b) / (m - p) }')
  printf '%8s %10s %10s %7s %12s %10s\n' "$mb" "$set_ms" "$wc_ms" \
    "$(ratio "$set_ms" "$wc_ms")" "$marginal" "$peak"
  prev_mb=$mb
  prev_ms=$set_ms
done
echo "peak memory growth from the first to the last size: $((peak - first_peak)) KB"

instr() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" \
    2>&1 >/dev/null | awk '/Collected/ { print $4 }'
}
cd "$work/menu"
export KIVRO_ROOT="$work/menu"
cp_i=$(instr cp "$work/menu/C/_DAT/APPMGR.DAT" "$work/copy.dat")
set_i=$(instr "$kivro" SET)
cd get && rm -f KIVRO.CFG icon*.icn
get_i=$(instr "$kivro" GET)
[ -s KIVRO.CFG ] && [ -s icon21.icn ] || { echo "GET did not run" >&2; exit 1; }
echo
echo "Full menu (38 entries, 22 icons): instructions for the whole process"
printf '%-6s %12s %8s\n' run instructions "x cp"
printf '%-6s %12s %8s\n' cp "$cp_i" 1.00
printf '%-6s %12s %8s\n' SET "$set_i" "$(ratio "$set_i" "$cp_i")"
printf '%-6s %12s %8s\n' GET "$get_i" "$(ratio "$get_i" "$cp_i")"
