#!/bin/sh
# Runs the host edition and the DOS edition (under DOSBox) on the same
# configurations and data files, each in a fresh drive tree of its own, and
# requires the same output (line ends aside), the same exit status and the
# same files, byte for byte (names compared as DOS compares them, whatever
# their case). Each run has KIVRO_CASE_LIMIT seconds (60 unless given).
# Usage: tests/dos/differential.sh HOST_KIVRO KIVRO.COM
set -eu
host=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
com=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/images.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-diff.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
cases=0
limit=${KIVRO_CASE_LIMIT:-60}

line() {  # code option name path comment: one entry line as GET writes it
  printf '%04X %s %-14s %-63s %-24s \r\n' "$1" "$2" "$3" "$4" "$5"
}

icon() {  # a 200-byte image from seed $1
  awk -v s="$1" 'BEGIN { for (i = 0; i < 200; i++) printf "%c", 32 + (s * 7 + i * 13) % 90 }'
}

# Lays out tree $1: drive folders C (with _DAT) and A unless $2 says
# "noa" ("disks": C and A then become a FAT16 disk and a FAT12 card for
# the DOS edition), and the work folder; then runs the case's setup in the work folder.
lay_out() {
  mkdir -p "$1/C/_DAT" "$1/work"
  [ "$2" = noa ] || mkdir -p "$1/A"
}

# Lists every file below $1 with its bytes' checksum, names upper-cased.
files_of() {
  (cd "$1" && find . -type f | LC_ALL=C sort -f | while read -r f; do
     printf '%s %s\n' "$(printf '%s' "$f" | tr a-z A-Z)" "$(cksum <"$f" | cut -d' ' -f1,2)"
   done)
}

# run_case NAME COMMAND DRIVES SETUP: SETUP is shell code run in each work
# folder (with the drive folders at ../C and ../A) before the command.
run_case() {
  name=$1 command=$2 drives=$3 setup=$4
  cases=$((cases + 1))
  for ed in host dos; do
    t=$work/$name.$ed
    lay_out "$t" "$drives"
    (cd "$t/work" && eval "$setup")
  done
  h=$work/$name.host d=$work/$name.dos
  hs=0
  (cd "$h/work" && KIVRO_ROOT="$h" timeout "$limit" "$host" $command) >"$work/$name.hout" || hs=$?
  ds=0
  if [ "$drives" = noa ]; then
    C="$d/C" WORK="$d/work" "$here/run-kivro.sh" "$com" $command >"$work/$name.dout" || ds=$?
  elif [ "$drives" = disks ]; then
    fat16_disk "$work/$name.c.img" && to_image "$work/$name.c.img@@32256" "$d/C"
    fat12_card "$work/$name.a.img" && to_image "$work/$name.a.img" "$d/A"
    rm -rf "$d/C" "$d/A"
    C_DISK="$work/$name.c.img" A_IMAGE="$work/$name.a.img" WORK="$d/work" \
      "$here/run-kivro.sh" "$com" $command >"$work/$name.dout" || ds=$?
    from_image "$work/$name.c.img@@32256" "$d/C"
    from_image "$work/$name.a.img" "$d/A"
  else
    C="$d/C" A="$d/A" WORK="$d/work" "$here/run-kivro.sh" "$com" $command >"$work/$name.dout" || ds=$?
  fi
  ok=yes
  tr -d '\r' <"$work/$name.dout" >"$work/$name.dlf"
  # Only a host names the folder a missing drive or C:\_DAT would be, and
  # has settings for its drives, which its help names; each edition names
  # its own manual, and its current folder as it names it.
  here_said='s/^\(kivro: KIVRO\.CFG was looked for in \).*/\1(the current folder)/'
  grep -v -e '^kivro: drive [A-Z]: is the folder ' -e '^kivro: C:\\_DAT is the folder ' \
    -e '^      KIVRO_ROOT \.\.\.\. ' -e '^   KIVRO_DRIVE_X \.\.\.\. ' \
    -e '^       The manual: ' "$work/$name.hout" | sed "$here_said" >"$work/$name.hcmp" || true
  mv "$work/$name.hcmp" "$work/$name.hout"
  grep -v '^       The manual: ' "$work/$name.dlf" | sed "$here_said" >"$work/$name.dcmp" || true
  mv "$work/$name.dcmp" "$work/$name.dlf"
  if ! cmp -s "$work/$name.hout" "$work/$name.dlf"; then
    echo "$name: output differs"; diff "$work/$name.hout" "$work/$name.dlf" || true
    ok=no
  fi
  # The DOS output ends every line in CR LF.
  if [ "$(tr -cd '\n' <"$work/$name.dout" | wc -c)" != "$(grep -c "$(printf '\r')\$" "$work/$name.dout" || true)" ]; then
    echo "$name: a DOS output line without CR LF"; ok=no
  fi
  [ "$hs" = "$ds" ] || { echo "$name: status host $hs, DOS $ds"; ok=no; }
  files_of "$h" >"$work/$name.hfiles"
  files_of "$d" >"$work/$name.dfiles"
  if ! cmp -s "$work/$name.hfiles" "$work/$name.dfiles"; then
    echo "$name: files differ"; diff "$work/$name.hfiles" "$work/$name.dfiles" || true
    ok=no
  fi
  if [ $ok = yes ]; then echo "ok   $name"; else failures=$((failures + 1)); echo "FAIL $name"; fi
}

examples=$here/../../examples
full_menu='i=0; while [ $i -lt 38 ]; do
  case $((i % 3)) in 0) p="a:\\p$i" ;; 1) p="c:\\bin\\p$i" ;; *) p="p$i" ;; esac
  if [ $((i % 2)) = 1 ]; then p="$p.exm"; else p="$p.com"; fi
  if [ $i -lt 22 ]; then p="$p ic$i.icn"; icon $i >ic$i.icn; fi
  line $i P "entry $i" "$p" "comment $i"; i=$((i + 1)); done >KIVRO.CFG'
edges='{ printf "; notes\r\n"; line 1 x Opt a.com "";
  printf "4l00 P Mistyped       b.com                                                           \r\n";
  line 2 P Short c.com ""; printf "\r\n===== current APPMGR.DAT entries below =====\r\n";
  line 3 S Second "c:\\\\x.exm" "a comment that is long."; printf "ABCD\r\n";
  printf "0005 P Tail           d.com                                                           comment 24 characters...MORE\r\n";
  printf "\n0006   LF only        e.com\n"; printf "\032"; printf "; after the mark\r\n"; } >KIVRO.CFG'
slips='{ printf "0005 P Editor\tc:/dos/edit.com%90s\r\n" ""; line 1 P Setup SETUPP "";
  line 2 P "Fifteen chars!!" x.com ""; line 3 " " C c.com "a comment of 25 character"; } >KIVRO.CFG'

run_case example SET all "cp -R '$examples/KIVRO.CFG' '$examples/icons' ."
run_case full SET all "$full_menu"
run_case edges SET all "$edges"
run_case slips SET all "$slips"
run_case end_mark_entries SET all '{ line 1 P A a.com ""; printf "\032\r\n"; line 2 P B b.com ""; } >KIVRO.CFG'
run_case no_card SET noa "$full_menu"
run_case many 'SET' all 'i=0; while [ $i -lt 40 ]; do line $i P "e$i" "x$i.exm i$i.icn" ""; icon $i >i$i.icn; i=$((i+1)); done >KIVRO.CFG'
run_case icons_bad SET all '{ line 1 P A "a.com missing.icn" ""; line 2 P B "b.com short.icn" ""; line 3 P C "c.com ok.icn" ""; } >KIVRO.CFG; printf short >short.icn; icon 3 >ok.icn'
run_case utf16 SET all 'printf "\377\376A\000" >KIVRO.CFG'
run_case bom SET all '{ printf "\357\273\277"; line 1 P Bom a.com ""; } >KIVRO.CFG'
run_case no_cfg SET all ':'
run_case no_dat_folder SET all 'rm -r ../C/_DAT; line 1 P A a.com "" >KIVRO.CFG'
run_case backup SET all 'line 1 P A a.com "" >KIVRO.CFG; printf old >../C/_DAT/APPMGR.DAT; printf older >../C/_DAT/APPMGR.BAK'
# The fixed menus again with C: a FAT16 disk and A: a FAT12 card.
run_case example_on_disks SET disks "cp -R '$examples/KIVRO.CFG' '$examples/icons' .; printf old >../C/_DAT/APPMGR.DAT"
run_case full_on_disks SET disks "$full_menu; printf 'old list' >../A/APNAME.LST"
run_case usage '' all ':'
run_case invalid 'list' all ':'
run_case lower_get 'get' all ':'
run_case help '--help' all ':'
run_case version '--version' all ':'
run_case set_further 'SET --help' all 'line 1 P A a.com "" >KIVRO.CFG'
run_case get_further 'GET now' all ':'

# GET: of data files SET wrote, into empty folders and again.
data_of() {  # the data file the host SET makes of setup $1
  t=$work/data.$cases
  rm -rf "$t"; lay_out "$t" all
  # A menu installed with an icon it could not read ends with that
  # failure's status: the data file is there all the same.
  (cd "$t/work" && eval "$1" && { KIVRO_ROOT="$t" timeout "$limit" "$host" SET >/dev/null || true; })
  printf '%s' "$t/C/_DAT/APPMGR.DAT"
}
dat=$(data_of "cp -R '$examples/KIVRO.CFG' '$examples/icons' .")
run_case get_example GET all "cp '$dat' ../C/_DAT/APPMGR.DAT"
# The menu in place again, with no backup; an APPMGR.TMP left whole, or
# half written, where APPMGR.DAT is missing.
run_case same_menu_no_backup SET all "cp -R '$examples/KIVRO.CFG' '$examples/icons' .; cp '$dat' ../C/_DAT/APPMGR.DAT"
run_case interrupted_whole GET all "cp '$dat' ../C/_DAT/APPMGR.TMP"
run_case interrupted_half SET all "head -c 5000 '$dat' >../C/_DAT/APPMGR.TMP; line 1 P A a.com '' >KIVRO.CFG"
run_case get_again GET all "cp '$dat' ../C/_DAT/APPMGR.DAT; cp -R '$examples/KIVRO.CFG' .; icon 1 >icon00.icn; printf '\032' >>KIVRO.CFG"
dat=$(data_of "$full_menu")
run_case get_full GET all "cp '$dat' ../C/_DAT/APPMGR.DAT"
run_case get_full_on_disks GET disks "cp '$dat' ../C/_DAT/APPMGR.DAT; printf '; mine\r\n' >KIVRO.CFG"
run_case get_cut GET all "head -c 4500 '$dat' >../C/_DAT/APPMGR.DAT; printf '; mine\r\n\032' >KIVRO.CFG"
run_case get_no_dat GET all ':'
run_case get_hostile GET all 'awk "BEGIN { srand(5); for (i = 0; i < 9000; i++) printf \"%c\", int(rand() * 256) }" >../C/_DAT/APPMGR.DAT'

# Generated configurations: random codes, options (some no option),
# names, paths (programs, EXM programs on C:, A: and none, built-in keys),
# icon words (some naming no file), comments, and now and then a shortened
# line or a note; then GET of what the host made of each, into an empty
# folder.
generated='awk -v seed="$seed" "BEGIN {
  srand(seed)
  split(\"setup memo filer cc:mail dos hpcalc\", keys, \" \")
  split(\"P S p s x\", options, \" \")
  n = 1 + int(rand() * 45)
  for (i = 0; i < n; i++) {
    r = rand()
    if (r < 0.2) path = keys[1 + int(rand() * 6)]
    else if (r < 0.6) path = sprintf(\"%s\\\\prog%d.exm\", rand() < 0.5 ? \"c:\" : \"a:\", i)
    else path = sprintf(\"tool%d.com\", i)
    if (rand() < 0.5) path = path sprintf(\" ic%d.icn\", int(rand() * 30))
    opt = rand() < 0.3 ? \" \" : options[1 + int(rand() * 5)]
    line = sprintf(\"%04X %s %-14s %-63s %-24s \", int(rand() * 65536), opt, \"N\" i, path, \"c\" i)
    if (rand() < 0.1) line = substr(line, 1, 40 + int(rand() * 60))
    if (rand() < 0.1) printf \"; a note\\r\\n\"
    printf \"%s\\r\\n\", line
  }
}" >KIVRO.CFG; i=0; while [ $i -lt 30 ]; do [ $((i % 4)) = 3 ] || icon $i >ic$i.icn; i=$((i + 1)); done'
for seed in 1 2 3 4 5 6 7 8 9 10; do
  run_case "generated_$seed" SET all "seed=$seed; $generated"
  dat=$(data_of "seed=$seed; $generated")
  run_case "generated_get_$seed" GET all "cp '$dat' ../C/_DAT/APPMGR.DAT"
done

# Generated data files for GET: hostile headers and entry counts, records
# of every kind (built-ins with ids the table has and has not, categories
# out of range, EXM flags, own icons with numbers near and far), text
# fields with and without their NUL, upper-case paths, blocks cut short
# anywhere, and icon files already in the folder (some holding the image
# of a block, some another).
generated_dat='awk -v seed="$seed" "
function word(n,   s, k) { s = \"\"; for (k = 0; k < n; k++) s = s sprintf(\"%c\", 97 + int(rand() * 26)); return s }
function put_word(v) { v = (v + 65536) % 65536; printf \"%c%c\", v % 256, int(v / 256) }
function put_text(t, size,   k) { if (rand() < 0.1) t = t word(size); t = substr(t, 1, size); printf \"%s\", t; for (k = length(t); k < size; k++) printf \"%c\", 0 }
BEGIN {
  srand(seed)
  split(\"13 12 8 3 4 -1 5 9 18 1 11 2 14 16 7 19 6 10\", ids, \" \")
  r = rand()
  count = r < 0.1 ? int(rand() * 256) : r < 0.2 ? 0 : 1 + int(rand() * 38)
  printf \"%c%c%c\", int(rand() * 256), int(rand() * 256), count
  for (k = 0; k < 38; k++) {
    kind = rand()
    printf \"%c\", rand() < 0.9 ? 0 : int(rand() * 256)
    if (kind < 0.3) {
      put_word(rand() < 0.8 ? int(rand() * 16) : int(rand() * 65536) - 32768)
      put_word(int(rand() * 65536)); put_word(ids[1 + int(rand() * 18)])
      put_word(rand() < 0.8 ? 1 : 17); put_word(rand() < 0.9 ? 0 : -1)
      put_text(rand() < 0.3 ? \"\" : \"&\" word(1 + int(rand() * 12)), 15)
      put_text(\"\", 64)
    } else {
      icon = rand() < 0.4 ? 0 : rand() < 0.8 ? -1 - int(rand() * 8) : -1 - int(rand() * 40)
      exm = rand() < 0.4
      put_word(icon < 0 ? 16 : 18)
      put_word(rand() < 0.5 ? 49664 : int(rand() * 65536))
      put_word(exm ? 20 + int(rand() * 19) : -1)
      put_word((exm ? 10 : 0) + (rand() < 0.5 ? 1 : 0) + (rand() < 0.1 ? 16 : 0))
      put_word(icon)
      put_text(word(1 + int(rand() * 14)), 15)
      path = (rand() < 0.5 ? \"c:\\\\\" : \"\") word(1 + int(rand() * 20)) (exm ? \".exm\" : \".com\")
      if (rand() < 0.1) path = toupper(path)
      put_text(path, 64)
    }
    put_text(rand() < 0.5 ? \"\" : word(1 + int(rand() * 24)), 25)
  }
  printf \"%c\", 0
  for (b = 0; b < 30; b++) for (i = 0; i < 200; i++) printf \"%c\", (b * 31 + i * 7) % 256
}" >dat.tmp
size=$(wc -c <dat.tmp)
cut=$(awk -v seed="$seed" "BEGIN { srand(seed + 99); r = rand(); print r < 0.3 ? int(rand() * $size) : $size }")
head -c "$cut" dat.tmp >../C/_DAT/APPMGR.DAT; rm dat.tmp
case $((seed % 3)) in
  1) awk "BEGIN { for (i = 0; i < 200; i++) printf \"%c\", (0 * 31 + i * 7) % 256 }" >icon00.icn
     printf other >icon01.icn ;;
  2) printf "; mine\r\n" >KIVRO.CFG; mkdir icon02.icn ;;
esac'
seed=1
while [ $seed -le 30 ]; do
  run_case "generated_dat_$seed" GET all "seed=$seed; $generated_dat"
  seed=$((seed + 1))
done

echo "$((cases - failures)) passed, $failures failed"
[ $failures = 0 ]
