#!/bin/sh
# Benchmark of kivro, side by side with public tools, in one run:
#  - SET on configurations of the given sizes (MB; default 1 10 100) made of
#    notes followed by the menu's entry lines, against `wc -l` on the same
#    file (the median of the ratios of paired runs: each round measures
#    both, one after the other); and made of repeated GET sections, against
#    SET on the first size: wall time (hyperfine) and peak memory
#    (/usr/bin/time);
#  - SET and GET on a full menu (38 entries, 22 icons) against `cp` of that
#    data file: instructions for the whole process (valgrind's callgrind);
#  - GET into a folder of 10,000 and of 50,000 other files, against GET
#    into an empty folder plus one `ls -f` of the same crowded folder (its
#    listing read once, the floor of a case-blind lookup there): wall
#    time, paired as above.
# Prints each figure and ratio. Usage: bench/run.sh [MB ...]; KIVRO=path
# measures another kivro binary (the packaged one, say) instead of
# build/kivro.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
sizes=${*:-1 10 100}
scripts/deps.sh build bench
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target kivro >/dev/null
kivro=${KIVRO:-$top/build/kivro}
work=$top/build/bench
rm -rf "$work"
mkdir -p "$work/menu/C/_DAT" "$work/menu/A" "$work/menu/get"

# A full menu: 38 entries, 22 icons, EXM programs on both drives.
cd "$work/menu"
"$top/bench/full-menu.sh"
export KIVRO_ROOT="$work/menu"
"$kivro" SET >/dev/null
(cd get && "$kivro" GET >/dev/null)
section=$work/menu/get/KIVRO.CFG

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mean_ms() {
  hyperfine -N --warmup 2 --runs "$1" --export-json "$work/h.json" "$2" \
    >/dev/null 2>&1
  awk -F: '/"mean"/ { gsub(/[ ,]/, "", $2); printf "%.2f", $2 * 1000; exit }' \
    "$work/h.json"
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Paired rounds: each round runs every command given (hyperfine, a few runs
# each, one command after the other), so that a moment the shared machine
# is slow falls on all of them alike. Writes one line a round: the mean
# milliseconds of each command, in order. $1: rounds; $2: what to run
# before each run ("" for nothing); the rest: the commands.
rounds() {
  n=$1 prep=$2
  shift 2
  i=0
  while [ "$i" -lt "$n" ]; do
    if [ -n "$prep" ]; then
      hyperfine -N --warmup 1 --runs 5 --prepare "$prep" --export-json "$work/r.json" \
        "$@" >/dev/null 2>&1
    else
      hyperfine -N --warmup 1 --runs 5 --export-json "$work/r.json" "$@" >/dev/null 2>&1
    fi
    awk -F: '/"mean"/ { gsub(/[ ,]/, "", $2); printf "%s%.3f", sep, $2 * 1000; sep = " " }
             END { print "" }' "$work/r.json"
    i=$((i + 1))
  done
}

# Repeats file $1 into $2 until it holds $3 MB, at most (whole copies,
# the last one cut at a line end; a file $1 larger than that is cut
# itself); doubling keeps this fast for 100 MB. The file is written in
# large pieces, as an editor saves it.
fill() {
  bytes=$(($3 * 1024 * 1024))
  cp "$1" "$2.part"
  while [ $(($(wc -c <"$2.part") * 2)) -le "$bytes" ]; do
    cat "$2.part" "$2.part" >"$2.next" && mv "$2.next" "$2.part"
  done
  have=$(wc -c <"$2.part")
  if [ "$have" -ge "$bytes" ]; then
    head -c "$bytes" "$2.part" | sed '$d' >"$2"
  else
    head -c $((bytes - have)) "$2.part" | sed '$d' >"$2.rest"
    cat "$2.part" "$2.rest" >"$2"
    rm "$2.rest"
  fi
  rm "$2.part"
}

# Notes of the kind people keep beside a menu: lines of 3 to 14 words,
# each after "; note", so that none is laid out as an entry line by chance
# (spaces where an entry line has its separators), which SET would refuse.
notes=$work/notes.txt
awk 'BEGIN {
  split("the menu entry for calendar moved to card after update check icons and names of old tools 2026 kept", w, " ")
  srand(7); size = 0
  while (size < 1048576) {
    line = "; note"; n = 3 + int(rand() * 12)
    for (i = 0; i < n; i++) line = line " " w[1 + int(rand() * 21)]
    printf "%s\r\n", line; size += length(line) + 2
  }
}' >"$notes"

echo "Notes, then the menu's 38 entry lines: SET against wc -l of the same file"
echo "(medians of 15 paired rounds)"
printf '%8s %10s %10s %7s %10s\n' MB "SET ms" "wc -l ms" ratio "peak KB"
for mb in $sizes; do
  dir=$work/notes$mb
  mkdir -p "$dir/C/_DAT" "$dir/A"
  cp "$work/menu/get/"icon*.icn "$dir/"  # the icons the entry lines name
  fill "$notes" "$dir/notes" "$mb"
  cat "$dir/notes" "$section" >"$dir/KIVRO.CFG"
  cp "$work/menu/get/"icon*.icn "$dir/"  # the icons the entries name
  rm "$dir/notes"
  cd "$dir"
  export KIVRO_ROOT="$dir"
  rounds 15 "" "$kivro SET" "wc -l $dir/KIVRO.CFG" >"$work/pairs"
  set_ms=$(awk '{ print $1 }' "$work/pairs" | median)
  wc_ms=$(awk '{ print $2 }' "$work/pairs" | median)
  printf '%8s %10s %10s %7s %10s\n' "$mb" "$set_ms" "$wc_ms" \
    "$(awk '{ print $1 / $2 }' "$work/pairs" | median)" "$(peak_kb "$kivro" SET)"
done

echo
echo "Repeated GET blocks (SET reads the first 38 entry lines): SET against"
echo "SET on the first size"
printf '%8s %10s %7s %10s\n' MB "SET ms" ratio "peak KB"
first_ms=""
for mb in $sizes; do
  dir=$work/cfg$mb
  mkdir -p "$dir/C/_DAT" "$dir/A"
  cp "$work/menu/get/"icon*.icn "$dir/"  # the icons the entry lines name
  fill "$section" "$dir/KIVRO.CFG" "$mb"
  cp "$work/menu/get/"icon*.icn "$dir/"
  cd "$dir"
  export KIVRO_ROOT="$dir"
  set_ms=$(mean_ms 20 "$kivro SET")
  [ -z "$first_ms" ] && first_ms=$set_ms
  printf '%8s %10s %7s %10s\n' "$mb" "$set_ms" "$(ratio "$set_ms" "$first_ms")" \
    "$(peak_kb "$kivro" SET)"
done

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

# GET into a crowded folder: each name it makes is looked for as written
# (one lookup the kernel answers from the folder's index), and, being
# absent, whatever its case in the folder's listing, which a run reads
# once and keeps as a byte a name's signature. Against GET into an empty
# folder plus one `ls -f` of the crowded one: reading the listing is the
# floor. The icon files and KIVRO.CFG go before each run.
echo
echo "GET into a crowded folder, against GET into an empty one plus ls -f of"
echo "the crowded folder (medians of 15 paired rounds)"
printf '%8s %10s %10s %10s %7s %10s\n' files "GET ms" "empty ms" "ls -f ms" ratio "-empty/ls"
mkdir -p "$work/empty"
for files in 10000 50000; do
  crowd=$work/crowded$files
  mkdir -p "$crowd"
  (cd "$crowd" && awk -v n="$files" 'BEGIN { for (i = 0; i < n; i++) printf "photo%05d.jpg\n", i }' |
    xargs touch)
  cd "$crowd"
  clear="sh -c 'rm -f $crowd/KIVRO.CFG $crowd/icon*.icn $work/empty/KIVRO.CFG $work/empty/icon*.icn'"
  i=0
  while [ "$i" -lt 15 ]; do
    echo "$(cd "$crowd" && rounds 1 "$clear" "$kivro GET")" \
      "$(cd "$work/empty" && rounds 1 "$clear" "$kivro GET")" \
      "$(rounds 1 "" "ls -f $crowd")"
    i=$((i + 1))
  done >"$work/pairs"
  "$kivro" GET >/dev/null
  [ -s icon21.icn ] || { echo "GET did not run in the crowded folder" >&2; exit 1; }
  printf '%8s %10s %10s %10s %7s %10s\n' "$files" \
    "$(awk '{ print $1 }' "$work/pairs" | median)" \
    "$(awk '{ print $2 }' "$work/pairs" | median)" \
    "$(awk '{ print $3 }' "$work/pairs" | median)" \
    "$(awk '{ print $1 / ($2 + $3) }' "$work/pairs" | median)" \
    "$(awk '{ print ($1 - $2) / $3 }' "$work/pairs" | median)"
done
