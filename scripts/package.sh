#!/bin/sh
# Builds the Debian package the Debian way (dpkg-buildpackage) from a copy
# of the sources in build/package/, checks that the build leaves that tree
# as clean as it found it (git status), checks the package with lintian
# (any error or warning fails), and checks that the packaged kivro runs the
# example exactly as the one in the build tree does, and that the packaged
# kivro needs no shared library but the C library. It installs nothing on
# the machine unless asked: KIVRO_PACKAGE_AUTOPKGTEST=1, as root, then runs
# the package's autopkgtest, which installs the package, and removes it
# again unless it was installed before (the test command asks for it).
# KIVRO_PACKAGE_CHECK=1 runs the test suite inside the package build too
# (dh_auto_test); by default it is skipped there, as the test command has
# just run it.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/deps.sh build package
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target kivro >/dev/null

version=$(sed -n '1s/^kivro (\([^)]*\)).*/\1/p' debian/changelog)
arch=$(dpkg --print-architecture)
out=$top/build/package
src=$out/kivro-$version
rm -rf "$out"
mkdir -p "$src"
# The sources as a clean clone has them: tracked files, no build trees.
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z | xargs -0 cp --parents -t "$src"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$src"
fi
# A repository of its own, so that what the build leaves shows.
(cd "$src" && git init -q && git add -A &&
  git -c user.name=kivro -c user.email=kivro@localhost commit -qm copy)
if [ "${KIVRO_PACKAGE_CHECK:-0}" = 1 ]; then opts=""; else opts="nocheck"; fi
echo "== dpkg-buildpackage -us -uc -b (DEB_BUILD_OPTIONS=$opts)"
(cd "$src" && DEB_BUILD_OPTIONS="$opts" dpkg-buildpackage -us -uc -b \
  >"$out/build.log" 2>&1) || { tail -40 "$out/build.log"; exit 1; }
left=$(cd "$src" && git status --porcelain)
[ -z "$left" ] || { echo "dpkg-buildpackage left in the tree: $left" >&2; exit 1; }
deb=$out/kivro_${version}_${arch}.deb
changes=$out/kivro_${version}_${arch}.changes
echo "== $deb"
dpkg-deb --contents "$deb"

echo "== lintian"
lintian --fail-on error,warning "$changes"

# The packaged binary against the built one, on the example.
check=$out/check
mkdir -p "$check/pkg"
dpkg-deb -x "$deb" "$check/pkg"
for which in build pkg; do
  run=$check/run-$which
  mkdir -p "$run/C/_DAT" "$run/A" "$run/get"
  cp -R examples/KIVRO.CFG examples/icons "$run/"
  if [ $which = build ]; then k=$top/build/kivro; else k=$check/pkg/usr/bin/kivro; fi
  (cd "$run" && KIVRO_ROOT=. "$k" SET && cd get && KIVRO_ROOT=.. "$k" GET) >"$check/$which.out"
done
cmp "$check/build.out" "$check/pkg.out"
diff -r "$check/run-build" "$check/run-pkg"
echo "packaged kivro runs the example as the built one does"

# The packaged build is linked dynamically: the C library is all it may
# load, as the C++ runtime would cost each run more than the run itself.
needed=$(readelf -d "$check/pkg/usr/bin/kivro" |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] ||
  { echo "packaged kivro needs $needed, not libc.so.6 alone" >&2; exit 1; }
echo "packaged kivro needs only libc.so.6"

# The package's own test, on this machine as the testbed: asked for, and
# as root only, as it installs the package.
if [ "${KIVRO_PACKAGE_AUTOPKGTEST:-0}" != 1 ]; then
  echo "== autopkgtest skipped: KIVRO_PACKAGE_AUTOPKGTEST=1 runs it (as root;" \
    "it installs the package and removes it again)"
elif [ "$(id -u)" != 0 ]; then
  echo "== autopkgtest skipped: it installs the package, which needs root"
else
  scripts/deps.sh autopkgtest
  if dpkg-query -W -f='${Status}' kivro 2>/dev/null | grep -q 'ok installed'; then
    had_kivro=yes
  else
    had_kivro=no
  fi
  echo "== autopkgtest (null runner)"
  status=0
  autopkgtest "$deb" "$src" -- null >"$out/autopkgtest.log" 2>&1 || status=$?
  # The machine as it was: the package the test installed goes again.
  if [ $had_kivro = no ] &&
    dpkg-query -W -f='${Status}' kivro 2>/dev/null | grep -q 'ok installed'; then
    dpkg --purge kivro >/dev/null
  fi
  [ $status = 0 ] || { tail -40 "$out/autopkgtest.log"; exit 1; }
  grep -E '^example +PASS' "$out/autopkgtest.log"
fi
