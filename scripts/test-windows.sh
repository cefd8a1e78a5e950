#!/bin/sh
# Cross-builds kivro.exe and its tests for 64-bit Windows with mingw-w64
# (build-win/), makes and checks the zip (build-win/kivro-<version>-win64.zip),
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
listing=$(cd build-win && cmake -E tar tf "$top.zip" | LC_ALL=C sort | tr '\n' ' ')
want=""
for f in /LICENSE.txt /README.txt /dos/ /dos/KIVRO.COM /dos/README.TXT \
  /example/ /example/KIVRO.CFG /example/icons/ /example/icons/box.icn \
  /example/icons/cross.icn /example/icons/diamond.icn /example/icons/disc.icn \
  /kivro.exe /kivro.txt; do
  want="$want$top$f "
done
[ "$listing" = "$want" ] ||
  { echo "$zip holds: $listing" >&2; exit 1; }
echo "$zip: $listing"
# Its README and manual are Windows text: every line ends in CR LF.
for f in windows/README.txt windows/kivro.txt; do
  if LC_ALL=C grep -q "$(printf '[^\r]$')" "$f"; then
    echo "$f has a line without CR LF" >&2
    exit 1
  fi
done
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
