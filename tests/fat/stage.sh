#!/bin/sh
# The FAT stage: drive C: on a FAT16 disk image and drive A: on a FAT12
# card image, each mounted through fusefat (a FAT driver in user space, as
# cards are often mounted), and the command-line tests run with their
# drives there: each test makes its C and A as fresh folders on the two
# file systems (KIVRO_TEST_DRIVE_C, KIVRO_TEST_DRIVE_A), the strace fault
# sweep among them. With --wine, the Windows build's command-line tests
# under Wine instead, run by scripts/test-windows.sh in its Wine prefix.
# The images are unmounted whatever happens. Without /dev/fuse the stage
# says SKIP and passes; with it, a mount that fails fails the stage.
# Usage: tests/fat/stage.sh BUILD  |  tests/fat/stage.sh --wine BUILD-WIN
set -eu
wine=""
if [ "${1:-}" = --wine ]; then wine=1; shift; fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

if [ ! -c /dev/fuse ]; then
  echo "SKIP FAT stage: this kernel has no /dev/fuse"
  exit 0
fi
"$here/../../scripts/deps.sh" fat
. "$here/../dos/images.sh"

# The tests left out, each with its reason. (Those that need what FAT
# cannot hold, links, FIFOs, sockets and permission bits, skip themselves
# on this stage, saying so.)
# - fusefat sets a file's modification time to its access time when only
#   the one is given (UTIME_OMIT), which is how this test marks its files.
excluded="SetInstall.FilesThatHoldTheirNewBytesStayAsTheyAre"

work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-fat.XXXXXX")
pids=""
unmount() {
  for d in "$work/c" "$work/a"; do
    grep -q " $d fuse" /proc/mounts 2>/dev/null || continue
    fusermount -u "$d" 2>/dev/null || umount -l "$d" 2>/dev/null || true
  done
  # A driver that does not end by itself is ended: any call waiting on it
  # then fails instead of hanging.
  for p in $pids; do kill -9 "$p" 2>/dev/null || true; done
  for d in "$work/c" "$work/a"; do
    ! grep -q " $d fuse" /proc/mounts 2>/dev/null || umount -l "$d" || true
  done
  rm -rf "$work"
}
trap unmount EXIT
trap 'exit 130' INT TERM HUP

# mount IMAGE FOLDER: the image through fusefat, read-write; one request
# at a time (threaded, fusefat deadlocks), and a removed file gone at once
# (fusefat loops on the hidden names that keep one while it is open).
mount_fat() {
  mkdir -p "$2"
  fusefat -f -s -o rw+,hard_remove "$1" "$2" >"$1.log" 2>&1 &
  pids="$pids $!"
  tries=0
  until grep -q " $2 fuse" /proc/mounts; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$!" 2>/dev/null; then
      echo "FAT stage: fusefat could not mount $1 on $2:" >&2
      cat "$1.log" >&2
      exit 1
    fi
    sleep 0.1
  done
}

# A 20 MB FAT16 disk of one-sector clusters, without a partition table
# (fusefat takes a whole image), and a 1.44 MB FAT12 card.
head -c $((40 * 16 * 63 * 512)) /dev/zero >"$work/c.img"
mformat -i "$work/c.img" -t 40 -h 16 -n 63 -c 1 ::
fat12_card "$work/a.img"
mount_fat "$work/c.img" "$work/c"
mount_fat "$work/a.img" "$work/a"

# The command-line tests are those of kivro_cli_tests (and on the host the
# strace sweeps of kivro_sweep_tests), suite by suite.
start=$(date +%s)
if [ -z "$wine" ]; then
  KIVRO_TEST_DRIVE_C=$work/c KIVRO_TEST_DRIVE_A=$work/a
  suites=$("$build/tests/kivro_cli_tests" --gtest_list_tests;
    "$build/tests/kivro_sweep_tests" --gtest_list_tests)
else
  # Wine sees the host's folders on its drive Z:.
  KIVRO_TEST_DRIVE_C="Z:$work/c" KIVRO_TEST_DRIVE_A="Z:$work/a"
  suites=$(wine "$build/tests/kivro_cli_tests.exe" --gtest_list_tests | tr -d '\r')
  # - under Wine, this test's hundreds of runs take minutes whatever the
  #   drives; it runs on FAT in the host's stage.
  excluded="$excluded|RoundTrip.GeneratedConfigurations"
  # - under Wine on fusefat, and there only, a KIVRO.CFG in the drive's
  #   own folder that GET appends to gets its block past a run of NUL
  #   bytes as long as the file was; the host's stage runs this test on
  #   FAT, and plain Wine runs it on folders, and both pass.
  excluded="$excluded|GetFile.KivroCfgBesideTheDataFile"
  # - under Wine on fusefat, and there only, a hard link that fails (FAT
  #   has none) leaves a handle already open on its file reading zeros:
  #   the backup SET copies through the handle it holds on APPMGR.DAT is
  #   zeros, though a fresh open reads the file as it is. The host's stage
  #   runs these tests on FAT, and plain Wine runs them on folders, and
  #   both pass.
  excluded="$excluded|SetInstall.OldFileBecomesBackupAndOlderBackupGoes"
  excluded="$excluded|SetInstall.NamesFoundWhateverTheirCase"
fi
suites=$(echo "$suites" | sed -n 's/^\([A-Za-z0-9_]*\)\.$/\1/p' | paste -sd '|' -)
export KIVRO_TEST_DRIVE_C KIVRO_TEST_DRIVE_A
log=$build/fat-stage.log  # kept for a look afterwards
status=0
# A case that fails is run once more, and passes only if it passes then:
# kivro's runs are the same every time for the same results of their
# calls, so a case that fails once and then passes met the drives, not
# kivro (Wine's, or fusefat's, which has once, under load, handed a sweep
# a backup neither data file; its failure stays in the log, and the lines
# below show it).
(cd "$build" && timeout 1200 ctest -j 2 -R "^($suites)\\." \
  ${excluded:+-E "$excluded"} --no-tests=error --output-on-failure \
  --timeout 300 --repeat until-pass:2) >"$log" 2>&1 || status=$?
grep -v '^ *Start ' "$log" | sed -n '/\*\*\*/p; /tests passed/,$p'
[ "$status" -eq 0 ] || cat "$log"
skipped=$(grep -c '\*\*\*Skipped' "$log" || true)
total=$(sed -n 's/^[0-9]*% tests passed, .* out of \([0-9]*\)$/\1/p' "$log")
echo "FAT stage${wine:+ (Windows, Wine)}: ${total:-no} cases, $skipped of them skipped there, in $(($(date +%s) - start)) s"
exit "$status"
