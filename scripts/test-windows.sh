#!/bin/sh
# Cross-builds kivro.exe and its tests for 64-bit Windows with mingw-w64
# (build-win/), makes and checks the zip (build-win/kivro-<version>-win64.zip),
# and runs every test under Wine, in a Wine prefix of its own.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh windows
jobs=$(nproc 2>/dev/null || echo 2)
export WINEDEBUG=-all
export WINEPREFIX="$(pwd)/build-win/wineprefix"
# No Mono or Gecko: console programs need neither, and asking for them
# would stall a run without a terminal.
export WINEDLLOVERRIDES="mscoree,mshtml="
cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake \
  -DKIVRO_WERROR=ON >/dev/null
cmake --build build-win -j "$jobs" >/dev/null
# The zip a Windows user downloads: its four files, at its top.
version=$(sed -n 's/^project(kivro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build-win/kivro-$version-win64.zip
rm -f "$zip"
cmake --build build-win --target package >/dev/null
listing=$(cd build-win && cmake -E tar tf "kivro-$version-win64.zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt README.txt kivro.exe kivro.txt " ] ||
  { echo "$zip holds: $listing" >&2; exit 1; }
echo "$zip: $listing"
# The Wine server of this prefix ends with the script, whatever happens.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1 || true
(cd build-win && ctest -j "$jobs" --no-tests=error --output-on-failure)
