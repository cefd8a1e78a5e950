#!/bin/sh
# Builds kivro and runs every test: once in a plain build (build/), once
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/); then
# each fuzz target for a minute (KIVRO_FUZZ_SECONDS), the Debian package
# check with its autopkgtest (as root: kivro installed for it, and removed
# again unless it was installed before) and one small benchmark run, to
# show that each works; the Windows build with its tests under Wine; and
# last the DOS edition, run under DOSBox side by side with the host
# edition, and with every file call failed in turn.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh test fuzz package bench windows dos fat
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  dir=$1; shift
  cmake -S . -B "$dir" -DKIVRO_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  (cd "$dir" && ctest -j "$jobs" --no-tests=error --output-on-failure) || exit 1
}

# The plain build uses the default compiler (g++), the sanitizer build
# clang++ where it is installed, so that both compile without a warning.
sanitizer_cxx=$(command -v clang++ || command -v c++)

echo "== plain build"
run_suite build -DKIVRO_WERROR=ON -DKIVRO_DOS_COM=
echo "== FAT stage: the command-line tests with drives C: and A: on FAT images"
tests/fat/stage.sh build
echo "== sanitizer build ($sanitizer_cxx)"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build-asan -DKIVRO_SANITIZE=ON -DKIVRO_WERROR=ON \
    -DCMAKE_CXX_COMPILER="$sanitizer_cxx"

echo "== fuzzing, ${KIVRO_FUZZ_SECONDS:-60}s a target"
scripts/fuzz.sh "${KIVRO_FUZZ_SECONDS:-60}"
echo "== package, and as root its autopkgtest (the package installed, then removed)"
KIVRO_PACKAGE_AUTOPKGTEST=1 scripts/package.sh
echo "== benchmark, small size"
bench/run.sh 1
echo "== Windows build, tests under Wine"
scripts/test-windows.sh
echo "== DOS build, its tests under DOSBox"
scripts/build-dos.sh
tests/dos/unpacker.sh build-dos
tests/dos/memory.sh build-dos
# The command-line tests again, each run on KIVRO.COM under DOSBox.
# (Built again: INJECT.COM, which the tests of failing calls load, comes
# with KIVRO_DOS_COM.)
cmake -S . -B build -DKIVRO_DOS_COM="$(pwd)/build-dos/KIVRO.COM" >/dev/null
cmake --build build -j "$jobs" >/dev/null
(cd build && ctest -j "$jobs" -R '^dos\.' --output-on-failure) || exit 1
tests/dos/differential.sh build/kivro build-dos/KIVRO.COM
tests/dos/dos_cases.sh build-dos/KIVRO.COM
tests/dos/calls.sh build-dos/KIVRO.COM
tests/dos/fault_sweep.sh build-dos/KIVRO.COM
