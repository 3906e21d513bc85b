#!/bin/bash
# Builds the Debian package as a maintainer does, with dpkg-buildpackage -us -uc -b, from a copy
# of the source tree (dpkg-buildpackage writes its packages beside the tree it builds).
# Usage: build.sh SOURCE_DIR OUT_DIR
set -euo pipefail
src=$1
out=$2
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
tree="$out/vadezaru-${version%-*}"
rm -rf "$out"
mkdir -p "$tree"
if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
    (cd "$src" && git ls-files -co --exclude-standard -z | xargs -0 tar -c --no-recursion) |
        tar -x -C "$tree"
else
    tar -C "$src" -c --exclude='./build*' . | tar -x -C "$tree"
fi
jobs=$(nproc)
cd "$tree"
DEB_BUILD_OPTIONS="parallel=$(( jobs > 6 ? 6 : jobs ))" dpkg-buildpackage -us -uc -b
ls -l "$out"/*.deb
