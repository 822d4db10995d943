#!/usr/bin/env bash
# Builds Vantrel in Release and makes its Debian package with CPack, Depends
# taken from the shared libraries the programs link, and checks it
# (dist/check_package.sh: unpacked, run, lintian). Prints the package's
# Depends, and the path of the .deb as the last line.
# Usage: scripts/package.sh [OUT_DIR]   (default: build/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m -- "${1:-$root/build/package}")
cd "$root"
. scripts/deps.sh
vantrel_install_deps

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_GUI=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack) | tee "$build/cpack.log"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$build/cpack.log")
[ -f "$deb" ] || { echo "package.sh: cpack made no .deb" >&2; exit 1; }
mkdir -p "$out"
[ "$(dirname "$deb")" -ef "$out" ] || mv -f "$deb" "$out/"
deb=$out/$(basename "$deb")
dist/check_package.sh "$deb" >&2
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "$deb"
