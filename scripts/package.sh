#!/bin/sh
# Builds the Debian package (build/kivro_*.deb), checks that it holds the
# binary and the manual page, and that the packaged kivro runs the example
# exactly as the one in the build tree does.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build package
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
(cd build && rm -f kivro_*.deb && cpack -G DEB >/dev/null)
deb=$(ls build/kivro_*.deb)
echo "== $deb"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for want in ./usr/bin/kivro ./usr/share/man/man1/kivro.1.gz; do
  echo "$contents" | grep -q " $want\$" || { echo "missing $want" >&2; exit 1; }
done

# The packaged binary against the built one, on the example.
root=build/package-check
rm -rf "$root"
mkdir -p "$root/pkg"
dpkg-deb -x "$deb" "$root/pkg"
for which in build pkg; do
  run=$root/run-$which
  mkdir -p "$run/C/_DAT" "$run/A" "$run/get"
  cp -R examples/KIVRO.CFG examples/icons "$run/"
  if [ $which = build ]; then k=$(pwd)/build/kivro; else k=$(pwd)/$root/pkg/usr/bin/kivro; fi
  (cd "$run" && KIVRO_ROOT=. "$k" SET && cd get && KIVRO_ROOT=.. "$k" GET) >"$root/$which.out"
done
cmp "$root/build.out" "$root/pkg.out"
diff -r "$root/run-build" "$root/run-pkg"
echo "packaged kivro runs the example as the built one does"
