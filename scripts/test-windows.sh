#!/bin/sh
# Cross-builds kivro.exe and its tests for 64-bit Windows with mingw-w64
# (build-win/), makes and checks the zip (build-win/kivro-<version>-windows.zip,
# and the one a build without the DOS edition makes, in build-win-nodos/),
# and runs every test under Wine, in a Wine prefix of its own: a temporary
# folder, removed at the end with the Wine server that used it.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh windows
jobs=$(nproc 2>/dev/null || echo 2)
export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kivro-wine.XXXXXX")
export WINEPREFIX
# No Mono or Gecko: console programs need neither, and asking for them
# would stall a run without a terminal.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The zip carries the DOS edition too.
scripts/build-dos.sh >/dev/null
cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake \
  -DKIVRO_WERROR=ON -DKIVRO_DOS_BUILD="$(pwd)/build-dos" >/dev/null
cmake --build build-win -j "$jobs" >/dev/null
# The zip a Windows user downloads: one folder holding its files, the
# example and the DOS edition.
version=$(sed -n 's/^project(kivro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
top=kivro-$version-windows
zip=build-win/$top.zip
rm -f "$zip"
cmake --build build-win --target package >/dev/null
# A zip built without the DOS edition (no KIVRO_DOS_BUILD, as a build by
# hand may be): its README says there is no dos\ folder.
cmake -S . -B build-win-nodos --toolchain cmake/mingw-w64-x86_64.cmake \
  -DKIVRO_WERROR=ON -DKIVRO_TESTS=OFF >/dev/null
zip_nodos=build-win-nodos/$top.zip
rm -f "$zip_nodos"
cmake --build build-win-nodos -j "$jobs" --target package >/dev/null
# check_listing ZIP DOS: the zip's files are those named, with dos\ when
# DOS is yes.
check_listing() {
  listing=$(cd "$(dirname "$1")" && cmake -E tar tf "$(basename "$1")" |
    LC_ALL=C sort | tr '\n' ' ')
  if [ "$2" = yes ]; then dos="/dos/ /dos/KIVRO.COM /dos/README.TXT"; else dos=""; fi
  want=""
  for f in /LICENSE.txt /README.txt $dos \
    /example/ /example/KIVRO.CFG /example/icons/ /example/icons/box.icn \
    /example/icons/cross.icn /example/icons/diamond.icn /example/icons/disc.icn \
    /kivro.exe /kivro.txt; do
    want="$want$top$f "
  done
  [ "$listing" = "$want" ] || { echo "$1 holds: $listing" >&2; return 1; }
  echo "$1: $listing"
}
check_listing "$zip" yes
check_listing "$zip_nodos" no
# What the zip holds, unpacked: every file but the programs and the icons
# is Windows text, every line of it ending in CR LF, and kivro.exe comes
# without its debug information and symbols.
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/kivro-zip.XXXXXX")
check_zip() {
  rm -rf "${unpacked:?}"/*
  (cd "$unpacked" && cmake -E tar xf "$1") || return 1
  for f in $(cd "$unpacked" && find . -type f | LC_ALL=C sort); do
    case "$f" in
      *.exe | *.COM | *.icn) ;;
      *)
        [ -s "$unpacked/$f" ] &&
          [ "$(tail -c 1 "$unpacked/$f" | od -An -tx1 | tr -d ' ')" = 0a ] &&
          LC_ALL=C awk '!/\r$/ { bad = 1 } END { exit bad }' "$unpacked/$f" ||
          { echo "$1: $f has a line without CR LF" >&2; return 1; }
        ;;
    esac
  done
  exe=$unpacked/$top/kivro.exe
  [ -f "$exe" ] || { echo "$1: no kivro.exe" >&2; return 1; }
  if x86_64-w64-mingw32-objdump -h "$exe" | grep -q ' \.debug'; then
    echo "$1: kivro.exe holds debug information" >&2
    return 1
  fi
  if x86_64-w64-mingw32-nm "$exe" 2>/dev/null | grep -q .; then
    echo "$1: kivro.exe holds symbols" >&2
    return 1
  fi
  echo "$1: text in CR LF, kivro.exe stripped ($(wc -c <"$exe") bytes)"
}
status=0
check_zip "$(pwd)/$zip" || status=1
if grep -q 'without the DOS edition' "$unpacked/$top/README.txt"; then
  echo "$zip: its README.txt says it has no DOS edition" >&2
  status=1
fi
check_zip "$(pwd)/$zip_nodos" || status=1
nodos_note="  (no dos\\ folder)   this zip was built without the DOS edition: the"
if ! grep -qF "$nodos_note" "$unpacked/$top/README.txt"; then
  echo "$zip_nodos: its README.txt does not say it has no dos\\ folder" >&2
  status=1
fi
rm -rf "$unpacked"
[ $status = 0 ] || exit 1
# The Wine server of this prefix ends with the script, whatever happens,
# and the prefix goes with it.
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init >/dev/null 2>&1 || true
# Wine now and then fails to start a test program at all (no output, a
# hundredth of a second, on a busy machine): a failed test runs once more.
(cd build-win && ctest -j "$jobs" --no-tests=error --output-on-failure \
  --repeat until-pass:2)
# The command-line tests once more with their drives on FAT images.
tests/fat/stage.sh --wine build-win
