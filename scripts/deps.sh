#!/bin/sh
# Makes sure the tools a build needs are present: installs the missing
# Debian packages when run as root (or with sudo at hand), otherwise names
# them and stops.
# Usage: scripts/deps.sh [build|test|fuzz|bench|package|autopkgtest|windows|dos-build|dos|fat]...
set -eu

need=""
want() { need="$need $1"; }
have_cmd() { command -v "$1" >/dev/null 2>&1; }

for kind in "${@:-build}"; do
  case "$kind" in
    build)
      have_cmd cmake || want cmake
      have_cmd c++ || want g++
      ;;
    test)
      have_cmd cmake || want cmake
      have_cmd c++ || want g++
      [ -f /usr/include/gtest/gtest.h ] || want libgtest-dev
      have_cmd strace || want strace
      ;;
    fuzz)
      have_cmd clang++ || want clang
      ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
        >/dev/null 2>&1 || want libclang-rt-dev
      ;;
    bench)
      have_cmd valgrind || want valgrind
      have_cmd hyperfine || want hyperfine
      [ -x /usr/bin/time ] || want time
      ;;
    windows)
      have_cmd cmake || want cmake
      have_cmd x86_64-w64-mingw32-g++-posix || want g++-mingw-w64-x86-64
      have_cmd wine || want wine
      [ -x /usr/lib/wine/wine64 ] ||
        want wine64
      [ -f /usr/src/googletest/CMakeLists.txt ] || want googletest
      ;;
    package)
      # What dpkg-buildpackage, the package's Build-Depends and the checks
      # need (bcc and its tools for KIVRO.COM among them).
      have_cmd bcc || want bcc
      have_cmd as86 || want bin86
      [ -f /usr/lib/bcc/libdos.a ] || want elks-libc
      have_cmd dpkg-buildpackage || want dpkg-dev
      have_cmd dh || want debhelper
      have_cmd lintian || want lintian
      have_cmd fakeroot || want fakeroot
      have_cmd groff || want groff-base
      have_cmd mandoc || want mandoc
      have_cmd strace || want strace
      [ -f /usr/include/gtest/gtest.h ] || want libgtest-dev
      ;;
    fat)
      # FAT images mounted through FUSE for the FAT stage (tests/fat).
      have_cmd fusefat || want fusefat
      have_cmd fusermount || want fuse
      have_cmd mformat || want mtools
      ;;
    autopkgtest)
      have_cmd autopkgtest || want autopkgtest
      ;;
    dos-build|dos)
      # bcc's DOS library comes with elks-libc; as86 and ld86 with bin86;
      # the packer of KIVRO.COM is C++.
      have_cmd c++ || want g++
      have_cmd bcc || want bcc
      have_cmd as86 || want bin86
      [ -f /usr/lib/bcc/libdos.a ] || want elks-libc
      [ "$kind" = dos ] || continue
      have_cmd dosbox || want dosbox
      have_cmd mformat || want mtools  # FAT disk images for the DOS tests
      ;;
    *) echo "deps.sh: unknown kind $kind" >&2; exit 2 ;;
  esac
done

[ -z "$need" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  sudo=""
elif have_cmd sudo && sudo -n true 2>/dev/null; then
  sudo="sudo"
else
  echo "Missing packages:$need" >&2
  echo "Install them with: sudo apt-get install$need" >&2
  exit 1
fi
echo "Installing:$need"
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
$sudo apt-get install -y -q $need >/dev/null 2>&1 ||
  { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q $need >/dev/null; }
