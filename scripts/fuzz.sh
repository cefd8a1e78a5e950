#!/bin/sh
# Builds the libFuzzer targets (clang, with AddressSanitizer and UBSan) and
# runs each for the given number of seconds (default 60), starting from the
# project's seed corpus in fuzz/corpus/. New inputs collect in
# build-fuzz/corpus-*; a crash leaves its input in build-fuzz/artifacts/ and
# fails the script.
# Usage: scripts/fuzz.sh [seconds] [fuzz_set|fuzz_get]...
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_set fuzz_get}
scripts/deps.sh build fuzz

cmake -S . -B build-fuzz -DKIVRO_FUZZ=ON -DKIVRO_TESTS=OFF \
  -DCMAKE_CXX_COMPILER="$(command -v clang++)" >/dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
out=$top/build-fuzz
mkdir -p "$out/artifacts"

status=0
for t in $targets; do
  # The targets work inside a scratch folder of their own: absolute paths.
  seeds=$top/fuzz/corpus/${t#fuzz_}
  corpus=$out/corpus-${t#fuzz_}
  mkdir -p "$corpus"
  echo "== $t for ${seconds}s"
  "$out/$t" -max_total_time="$seconds" -timeout=10 \
    -dict="$top/fuzz/kivro.dict" -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$t-" \
    "$corpus" "$seeds" >"$out/$t.log" 2>&1 || status=1
  grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$out/$t.log" || true
  if [ $status -ne 0 ]; then
    tail -40 "$out/$t.log"
    exit 1
  fi
done
