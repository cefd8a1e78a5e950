#!/bin/sh
# Fault sweep of KIVRO.COM under DOSBox: SET and GET with every file call
# failed in turn, with each of DOS's error codes below, the N-th write
# made short (a full disk), a critical error met at it (the drive not
# ready, the disk write protected: INT 24h, as DOS raises it), or
# Ctrl-Break pressed during it, by INJECT.COM (a resident test program,
# tests/dos/inject.s, loaded before KIVRO.COM in the same DOSBox run and
# re-armed for each case). After every run the menu must be whole: the old
# files, or the new ones with the message that they are in place; nothing
# in the making left behind but what a failed install keeps for the user;
# the status the printed error number, that of the DOS error code; a
# failed standard output, or a failed close of a file the run wrote, never
# status 0; Ctrl-Break stops the run with its message and errno=4
# wherever a safe point still follows; and no DOS prompt waiting for a key
# (the run would not finish: each run has KIVRO_CASE_LIMIT seconds, 60
# unless given).
# The clean run of each menu is recorded by INJECT.COM and replayed with
# the power cut after every call (replay.cc).
# Usage: tests/dos/fault_sweep.sh KIVRO.COM
# (KIVRO_SWEEP_CODES: the DOS error codes to sweep with; KIVRO_SWEEP_ONLY:
# a pattern of the menus to sweep, the others only run clean and replayed)
set -eu
com=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-dos-sweep.XXXXXX")
trap '[ -n "${KIVRO_SWEEP_KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/tools"
as86 -0 -b "$work/inject.bin" "$here/inject.s" >/dev/null
tail -c +257 "$work/inject.bin" >"$work/tools/INJECT.COM"  # from 100h on
${CXX:-c++} -std=c++17 -O1 -o "$work/tools/replay" "$here/replay.cc"
cp "$com" "$work/tools/KIVRO.COM"
cases=0 failed=0 cuts=0
case_limit=${KIVRO_CASE_LIMIT:-60}
stopped='kivro: stopped by Ctrl-Break, errno=4 (Interrupted system call)'

line() { printf '%04X %s %-14s %-63s %-24s \r\n' "$1" "$2" "$3" "$4" "$5"; }
icon() { awk -v s="$1" 'BEGIN { for (i = 0; i < 200; i++) printf "%c", 32 + (s * 7 + i * 13) % 90 }'; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }


# One DOSBox start for scenario $1 (its pristine drives in $1/P: C, A, W),
# command $2, DOS error code $3, runs 1 to $4: each from the pristine
# files, with the N-th file call failed; results in $1/R/N.
sweep() {
  s=$1 cmd=$2 code=$3 runs=$4
  rm -rf "$s/R" "$s/C" "$s/A" "$s/W"
  mkdir -p "$s/R" "$s/C/_DAT" "$s/A" "$s/W"
  {
    printf '@echo off\r\n'
    n=1
    while [ $n -le "$runs" ]; do
      printf 'del C:\\_DAT\\APPMGR.*\r\ndel C:\\_DAT\\APNAME.*\r\ndel A:\\APNAME.*\r\ndel D:\\*.ICN\r\ndel D:\\KIVRO.CFG\r\n'
      printf 'copy E:\\P\\C\\*.* C:\\_DAT >NUL\r\ncopy E:\\P\\A\\*.* A:\\ >NUL\r\ncopy E:\\P\\W\\*.* D:\\ >NUL\r\n'
      # Code 0: nothing fails, for the clean run.
      target=$n; [ "$code" = 0 ] && target=0
      printf 'd:\r\nE:\\INJECT.COM %d %d\r\nE:\\KIVRO.COM %s > E:\\R\\%d.OUT\r\n' "$target" "$code" "$cmd" "$n"
      st=60
      while [ $st -ge 0 ]; do
        printf 'if errorlevel %d goto s%d_%d\r\n' "$st" "$n" "$st"; st=$((st - 1))
      done
      st=60
      while [ $st -ge 0 ]; do
        printf ':s%d_%d\r\necho %d> E:\\R\\%d.ST\r\ngoto e%d\r\n' "$n" "$st" "$st" "$n" "$n"; st=$((st - 1))
      done
      # The clean run leaves the record of its calls for the replay.
      if [ "$code" = 0 ]; then
        printf ':e%d\r\nE:\\INJECT.COM 0 253 E:\\R\\%d.LOG\r\n' "$n" "$n"
      else
        printf ':e%d\r\nE:\\INJECT.COM 0 0\r\n' "$n"
      fi
      printf 'md E:\\R\\%d\r\nmd E:\\R\\%d\\A\r\nmd E:\\R\\%d\\W\r\n' "$n" "$n" "$n"
      printf 'copy C:\\_DAT\\*.* E:\\R\\%d >NUL\r\ncopy A:\\*.* E:\\R\\%d\\A >NUL\r\ncopy D:\\*.* E:\\R\\%d\\W >NUL\r\n' "$n" "$n" "$n"
      n=$((n + 1))
    done
    printf 'exit\r\n'
  } >"$s/RUN.BAT"
  cp "$work/tools/INJECT.COM" "$work/tools/KIVRO.COM" "$s/"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$here/dosbox.conf" \
    -c "mount c \"$s/C\"" -c "mount a \"$s/A\"" -c "mount d \"$s/W\"" -c "mount e \"$s\"" \
    -c "e:\\RUN.BAT" >"$s/dosbox.log" 2>&1 &
  box=$!
  # Each run has its time limit: a run that waits (a prompt) ends the
  # DOSBox start, and it and the runs after it did not finish.
  seen=0 idle=0
  while kill -0 $box 2>/dev/null; do
    sleep 1
    now=$(find "$s/R" -maxdepth 1 -name '*.ST' | wc -l)
    if [ "$now" != "$seen" ]; then seen=$now idle=0; else idle=$((idle + 1)); fi
    if [ $idle -ge "$case_limit" ]; then
      echo "     $s: run $((now + 1)) took over ${case_limit}s: stopped"
      kill $box 2>/dev/null || true
      break
    fi
  done
  wait $box || true
}

# The bytes of file $2 (a DOS name) in folder $1, whatever its case; "-"
# when there is none.
bytes_of() {
  f=$(find "$1" -maxdepth 1 -type f -iname "$2" | head -1)
  if [ -n "$f" ]; then cksum <"$f"; else echo -; fi
}

# Checks run $2 of scenario $1 (command $3): the old files ($1/P), or the
# new ones ($1/N, a clean run's) as the status and message say.
check_run() {
  s=$1 n=$2 cmd=$3 r=$1/R/$2
  cases=$((cases + 1))
  [ -f "$s/R/$n.ST" ] || { fail "$s run $n: did not finish (a prompt?)"; return; }
  st=$(tr -d '\r\n ' <"$s/R/$n.ST")
  out=$(tr -d '\r' <"$s/R/$n.OUT")
  last=$(printf '%s\n' "$out" | grep 'errno=' | tail -1)
  lost=no
  # The call that failed, as the clean run made it: a failed write to
  # standard output must not end with status 0.
  set -- $(sed -n "${n}p" "$s/calls")
  case "$code" in 254|255) ;; *)
    if [ "${2:-}" = 4000 ] && [ "${3:-}" = 1 ] && [ "$st" = 0 ]; then
      fail "$s run $n: standard output failed, status 0"; return
    fi ;;
  esac
  # A close that fails may have lost what was written: never a success.
  case "$code" in 254|255) ;; *)
    if [ "$st" = 0 ] && grep -qx "$n" "$s/written_closes"; then
      fail "$s run $n: the close of a file it wrote failed, status 0"; return
    fi ;;
  esac
  # Ctrl-Break during a call stops the run at the next safe point, its
  # message last (behind a summary its line may begin with); past the last
  # one (the install begun) the run finishes.
  # A break during the first call always has one ahead.
  if [ "$code" = 255 ] && [ "$n" -le "$calls" ]; then
    case $st in
      4) [ $finished = no ] || fail "$s run $n: stopped by Ctrl-Break, though a break at an earlier call let the run finish"
         case "$(printf '%s\n' "$out" | tail -1)" in
           *"$stopped") ;;
           *) fail "$s run $n: status 4 without '$stopped' last" ;;
         esac ;;
      0) finished=yes
         [ "$n" != 1 ] || fail "$s run 1: Ctrl-Break during the first call did not stop the run" ;;
      *) fail "$s run $n: Ctrl-Break, status $st: $last"; return ;;
    esac
  fi
  # A failed call ends the run with its code's error number, but where
  # "not ready" (code 21, or 252 through the critical-error handler, which
  # DOS also says of a missing card, taken as "not there") sends the run on
  # to a step that fails with its own.
  if [ "$st" != 0 ] && [ -n "$errno_of_code" ]; then
    if [ "$st" = "$errno_of_code" ]; then
      own=$((own + 1))
    elif [ "$code" != 21 ] && [ "$code" != 252 ]; then
      fail "$s run $n: DOS error $code, status $st: $last"; return
    fi
  fi
  if [ "$st" != 0 ]; then
    case "$last" in
      *"errno=$st ("*) ;;
      *) # No line for it: the failure was the output's own.
         case "$out" in *"errno=$st ("*) fail "$s run $n: status $st, message '$last'"; return ;; esac
         lost=yes ;;
    esac
  fi
  if [ "$cmd" = GET ]; then
    if [ "$st" = 0 ]; then want=N; else want=P; fi
    # A close of KIVRO.CFG that fails comes after the block is out.
    case "$last" in "cvtap: could not write KIVRO.CFG, errno=$st "*)
      [ "$(bytes_of "$r/W" KIVRO.CFG)" = "$(bytes_of "$s/N/W" KIVRO.CFG)" ] && want=N ;;
    esac
    [ "$(bytes_of "$r/W" KIVRO.CFG)" = "$(bytes_of "$s/$want/W" KIVRO.CFG)" ] ||
      fail "$s run $n: KIVRO.CFG is not the $want one (status $st)"
    [ "$(bytes_of "$r" APPMGR.DAT)" = "$(bytes_of "$s/P/C" APPMGR.DAT)" ] ||
      fail "$s run $n: GET changed the data file"
    return
  fi
  in_place=no short=no
  case "$out" in *"the new APPMGR.DAT is in place"*) in_place=yes ;; esac
  # Installed, but for an icon it could not read, and its status says so.
  case "$out" in *"APPMGR.DAT is in place, but not all of it is as KIVRO.CFG says"*)
    short=yes ;; esac
  if [ "$st" = 0 ] || [ $in_place = yes ] || [ $short = yes ]; then want=N; else want=P; fi
  # Output lost after the install: the new menu, wholly.
  if [ $lost = yes ] &&
     [ "$(bytes_of "$r" APPMGR.DAT)" = "$(bytes_of "$s/N/C" APPMGR.DAT)" ]; then
    want=N; st=0
  fi
  dat=$(bytes_of "$r" APPMGR.DAT)
  case "$out" in
    *"iconfile ("*|*"set_icon: could not"*)
      # An icon file that could not be read: an empty image in its place,
      # the data file as long as the clean run's.
      if [ "$want" = N ]; then
        [ "$(wc -c <"$(find "$r" -maxdepth 1 -iname APPMGR.DAT)")" = \
          "$(wc -c <"$(find "$s/N/C" -maxdepth 1 -iname APPMGR.DAT)")" ] ||
          fail "$s run $n: APPMGR.DAT cut short after an unreadable icon"
        dat=$(bytes_of "$s/N/C" APPMGR.DAT)
      fi ;;
  esac
  [ "$dat" = "$(bytes_of "$s/$want/C" APPMGR.DAT)" ] ||
    fail "$s run $n: APPMGR.DAT is not the $want one (status $st)"
  # The backup before stands aside as APPMGR.BKT until the new menu is in
  # place; a failure to remove it then leaves it, and says so.
  case "$out" in
    *"the new APPMGR.DAT is in place, but could not remove APPMGR.BKT, "*)
      [ "$(bytes_of "$r" APPMGR.BKT)" = "$(bytes_of "$s/P/C" APPMGR.BAK)" ] ||
        fail "$s run $n: APPMGR.BKT is not the backup before" ;;
    *) [ "$(bytes_of "$r" APPMGR.BKT)" = - ] || fail "$s run $n: APPMGR.BKT left" ;;
  esac
  # A backup always: the old menu once the new one is in place, else the
  # old one or the one before, as the run found them.
  bak=$(bytes_of "$r" APPMGR.BAK)
  if [ "$want" = N ]; then
    [ "$bak" = "$(bytes_of "$s/P/C" APPMGR.DAT)" ] || fail "$s run $n: APPMGR.BAK is not the old menu"
  elif [ "$bak" != "$(bytes_of "$s/P/C" APPMGR.BAK)" ] && [ "$bak" != "$(bytes_of "$s/P/C" APPMGR.DAT)" ]; then
    fail "$s run $n: APPMGR.BAK is neither the old menu nor the backup before"
  fi
  if [ "$st" = 0 ] || [ $short = yes ]; then
    for f in APPMGR.BAK APNAME.LST; do
      [ "$(bytes_of "$r" $f)" = "$(bytes_of "$s/N/C" $f)" ] || fail "$s run $n: $f"
    done
    [ "$(bytes_of "$r/A" APNAME.LST)" = "$(bytes_of "$s/N/A" APNAME.LST)" ] || fail "$s run $n: A:\\APNAME.LST"
    for f in APPMGR.TMP APNAME.TMP; do
      [ "$(bytes_of "$r" $f)" = - ] || fail "$s run $n: $f left"
    done
  elif [ $in_place = no ]; then
    # Nothing installed: the lists as they were; a list in the making
    # gone; the new data kept only once its install had begun.
    [ "$(bytes_of "$r" APNAME.LST)" = "$(bytes_of "$s/P/C" APNAME.LST)" ] || fail "$s run $n: APNAME.LST changed"
    [ "$(bytes_of "$r/A" APNAME.LST)" = "$(bytes_of "$s/P/A" APNAME.LST)" ] || fail "$s run $n: A:\\APNAME.LST changed"
    [ "$(bytes_of "$r" APNAME.TMP)" = - ] || fail "$s run $n: APNAME.TMP left"
    [ "$(bytes_of "$r/A" APNAME.TMP)" = - ] || fail "$s run $n: A:\\APNAME.TMP left"
    tmp=$(bytes_of "$r" APPMGR.TMP)
    if [ "$tmp" != - ] && [ "$tmp" != "$(bytes_of "$s/N/C" APPMGR.DAT)" ]; then
      fail "$s run $n: APPMGR.TMP left, not the new menu"
    fi
  fi
}

# Power loss in scenario $1 (command $2): the clean run's calls replayed
# and cut after each one (replay.cc); a cut that leaves no APPMGR.DAT is
# then run again, GET and SET on it, which must say what happened, SET
# then installing the new menu.
power_loss() {
  s=$work/$1 cmd=$2
  rm -rf "$s/cut" && mkdir -p "$s/cut"
  if "$work/tools/replay" "$s/R/1.LOG" "$s/P" "$cmd" "$s/cut" >"$s/replay.out"; then
    echo "ok   $1, power cut after every call: $(tail -1 "$s/replay.out")"
  else
    fail "$1: power cut"; head -20 "$s/replay.out"
  fi
  cuts=$((cuts + $(sed -n 's/.* \([0-9]*\) cuts.*/\1/p' "$s/replay.out")))
  [ -d "$s/cut/window" ] || return 0
  said="kivro: APPMGR.DAT is missing, but APPMGR.TMP holds the menu an interrupted SET built (APPMGR.BAK the one before it): rename APPMGR.TMP to APPMGR.DAT, or run SET again"
  w=$s/cut/window
  mkdir -p "$w/C/_DAT" && find "$w/C" -maxdepth 1 -type f -exec mv {} "$w/C/_DAT/" \;
  for c in GET SET; do
    st=0
    C="$w/C" A="$w/A" WORK="$w/W" "$here/run-kivro.sh" "$work/tools/KIVRO.COM" $c \
      >"$s/cut/$c.raw" || st=$?
    tr -d '\r' <"$s/cut/$c.raw" >"$s/cut/$c.out"
    grep -qxF "$said" "$s/cut/$c.out" || fail "$1: $c after a cut without APPMGR.DAT does not say so"
    [ "$c" = GET ] && [ $st != 2 ] && fail "$1: GET after the cut: status $st"
    [ "$c" = SET ] && [ $st != 0 ] && fail "$1: SET after the cut: status $st"
  done
  [ "$(bytes_of "$w/C/_DAT" APPMGR.DAT)" = "$(bytes_of "$s/N/C" APPMGR.DAT)" ] ||
    fail "$1: SET after the cut did not install the new menu"
  [ "$(bytes_of "$w/C/_DAT" APPMGR.BAK)" = "$(bytes_of "$s/P/C" APPMGR.DAT)" ] ||
    fail "$1: SET after the cut did not keep the old menu as APPMGR.BAK"
  echo "ok   $1, the cut without APPMGR.DAT: GET and SET say it, SET installs"
}

# Scenario $1 of command $2: its pristine drives are laid out by the shell
# code $3 (run in $1/P with folders C, A and W), swept over every call of
# its clean run with the error codes $4 (all of them when not given); the
# clean run's result is in $1/N.
scenario() {
  s=$work/$1 cmd=$2
  mkdir -p "$s/P/C" "$s/P/A" "$s/P/W"
  (cd "$s/P" && eval "$3")
  # A clean run, with nothing failed, gives the new files.
  sweep "$s" "$cmd" 0 1
  rm -rf "$s/N" && mkdir -p "$s/N"
  cp -R "$s/R/1" "$s/N/C" && mv "$s/N/C/A" "$s/N/A" && mv "$s/N/C/W" "$s/N/W"
  [ "$(tr -d '\r\n ' <"$s/R/1.ST")" = 0 ] || { fail "$1: the clean run failed"; return; }
  power_loss "$1" "$cmd"
  "$work/tools/replay" --calls "$s/R/1.LOG" >"$s/calls"
  calls=$(wc -l <"$s/calls")
  # The closes of the files the clean run wrote (a handle above 4).
  awk '$5 == 1 { next }
       $2 ~ /^(3C|3D|5B)/ { wrote[$4] = 0; next }
       $2 ~ /^40/ && $3 > 4 && ($3 in wrote) { wrote[$3] = 1; next }
       $2 ~ /^3E/ { if (wrote[$3] == 1) print $1; delete wrote[$3] }' "$s/calls" >"$s/written_closes"
  writes=$(sed -n 's/.*(\([0-9]*\) writes.*/\1/p' "$s/replay.out")
  case $1 in ${KIVRO_SWEEP_ONLY:-*}) ;; *) return 0 ;; esac
  for code in ${4:-$CODES}; do
    case $code in 5|19|32|251) errno_of_code=13 ;; 21|252) errno_of_code=2 ;; 29|30) errno_of_code=5 ;; *) errno_of_code= ;; esac
    # Every call of the clean run failed in turn, and one run past them; a
    # short write swept over the writes alone.
    runs=$((calls + 1)); [ "$code" = 254 ] && runs=$((writes + 1))
    sweep "$s" "$cmd" "$code" "$runs"
    n=1 own=0 finished=no
    while [ $n -le "$runs" ]; do check_run "$s" $n "$cmd"; n=$((n + 1)); done
    [ -z "$errno_of_code" ] || [ $own -gt 0 ] ||
      fail "$1: no run failed with DOS error $code's number, $errno_of_code"
    if [ "$code" = 254 ]; then
      echo "ok   $1, a short write (a full disk): $runs runs"
    elif [ "$code" = 255 ]; then
      echo "ok   $1, Ctrl-Break: $runs runs"
    elif [ "$code" = 251 ] || [ "$code" = 252 ]; then
      echo "ok   $1, a critical error ($code): $runs runs"
    else
      echo "ok   $1, DOS error $code: $runs runs"
    fi
  done
}

# 251 and 252: a critical error (the disk write protected, the drive not
# ready) instead; 254: the N-th write short; 255: Ctrl-Break pressed
# during the call.
CODES=${KIVRO_SWEEP_CODES:-5 19 21 29 30 32 251 252 254 255}
one_entry='printf "old menu" >C/APPMGR.DAT; printf "older" >C/APPMGR.BAK; line 1 P One a.com "" >W/KIVRO.CFG'
exm='printf "old menu" >C/APPMGR.DAT; printf "old list" >C/APNAME.LST; printf "old card list" >A/APNAME.LST;
  { line 1 P A "a:\\\\x.exm ic1.icn" ""; line 2 P C "c:\\\\y.exm ic2.icn" ""; line 3 " " D d.com ""; } >W/KIVRO.CFG;
  icon 1 >W/IC1.ICN; icon 2 >W/IC2.ICN'
scenario set_one_entry SET "$one_entry"
scenario set_exm SET "$exm"
get_setup='cp "$work/set_exm/N/C/APPMGR.DAT" C/APPMGR.DAT; printf "; mine\r\n" >W/KIVRO.CFG'
scenario get_into_cfg GET "$get_setup"
scenario get_into_empty GET 'cp "$work/set_exm/N/C/APPMGR.DAT" C/APPMGR.DAT'
scenario get_one_entry_into_cfg GET 'cp "$work/set_one_entry/N/C/APPMGR.DAT" C/APPMGR.DAT; printf "; mine\r\n" >W/KIVRO.CFG'
scenario get_one_entry_into_empty GET 'cp "$work/set_one_entry/N/C/APPMGR.DAT" C/APPMGR.DAT'
# The full menu (38 entries, 22 icons), with two of the codes and a short
# write: every call of its SET, of a GET of it into an empty folder, and
# of one into a KIVRO.CFG that ends in its end mark.
full='i=0; while [ $i -lt 38 ]; do
  case $((i % 3)) in 0) p="a:\\p$i" ;; 1) p="c:\\bin\\p$i" ;; *) p="p$i" ;; esac
  if [ $((i % 2)) = 1 ]; then p="$p.exm"; else p="$p.com"; fi
  if [ $i -lt 22 ]; then p="$p ic$i.icn"; icon $i >W/IC$i.ICN; fi
  line $i P "entry $i" "$p" "comment $i"; i=$((i + 1)); done >W/KIVRO.CFG
  printf "old menu" >C/APPMGR.DAT'
scenario set_full SET "$full" "5 254 255"
scenario get_full GET 'cp "$work/set_full/N/C/APPMGR.DAT" C/APPMGR.DAT' "5 30 254"
scenario get_full_into_cfg GET 'cp "$work/set_full/N/C/APPMGR.DAT" C/APPMGR.DAT; printf "; mine\r\n\032" >W/KIVRO.CFG' "5 21"
# A KIVRO.CFG over 64 KB: a failed GET puts back every byte of it, so that
# an offset kept in 16 bits shows.
big='cp "$work/set_exm/N/C/APPMGR.DAT" C/APPMGR.DAT
  awk "BEGIN { for (i = 0; i < 1200; i++) printf \"; note %05d, long enough to fill the file beyond 64 KB\\r\\n\", i }" >W/KIVRO.CFG
  printf "\032" >>W/KIVRO.CFG'
scenario get_into_big_cfg GET "$big" "5"
echo "$cases runs, $cuts power cuts replayed; $failed failed"
[ $failed = 0 ]
