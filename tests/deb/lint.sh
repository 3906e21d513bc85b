#!/bin/bash
# Checks the Debian package with the tools its users' systems trust: lintian reports no error or
# warning (the informational and pedantic tags are printed; none are left), its program is
# hardened, its copyright file states LICENSE.txt as it is, and the AppStream metainfo it carries
# validates (pedantic: the identifier's capitals stay, so that it does not change).
# Usage: lint.sh PACKAGE_DIR SOURCE_DIR
set -euo pipefail

changes=$(ls "$1"/vadezaru_*.changes)
lintian --fail-on error,warning --display-info --pedantic "$changes"

deb=$(ls "$1"/vadezaru_*_*.deb | grep -v dbgsym)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
dpkg-deb -x "$deb" "$dir"
# The five of Debian's hardening: PIE, stack protector, fortify, RELRO and -z now (Intel CET is
# not among the flags of Debian 12's dpkg-buildflags).
hardening-check --nocfprotection "$dir/usr/bin/vadezaru"

# The license paragraph of the copyright file, unfolded, is LICENSE.txt.
sed -n '/^License:/,$p' "$dir/usr/share/doc/vadezaru/copyright" | tail -n +2 |
    sed -e 's/^ //' -e 's/^\.$//' >"$dir/license"
diff -u <(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$2/LICENSE.txt") "$dir/license"

appstreamcli validate --no-net --pedantic "$dir"/usr/share/metainfo/*.metainfo.xml
