#!/bin/sh
# Builds kivro and runs it on the bundled example in a scratch drive tree
# (build/example): SET builds the data file from examples/KIVRO.CFG, then
# GET in an empty folder reads it back into a new KIVRO.CFG.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

kivro=$(pwd)/build/kivro
run=$(pwd)/build/example
rm -rf "$run"
mkdir -p "$run/C/_DAT" "$run/A" "$run/get"
cp -R examples/KIVRO.CFG examples/icons "$run/"
export KIVRO_ROOT="$run"

echo "== kivro SET in $run"
(cd "$run" && "$kivro" SET)
echo "== kivro GET in $run/get"
(cd "$run/get" && "$kivro" GET)
echo "== $run/get/KIVRO.CFG"
tr -d '\r' < "$run/get/KIVRO.CFG"
