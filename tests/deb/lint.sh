#!/bin/bash
# Checks the Debian package with the tools its users' systems trust: lintian reports no error
# (its warnings are printed), and the AppStream metainfo it carries validates.
# Usage: lint.sh PACKAGE_DIR VERSION
set -euo pipefail

deb=$(ls "$1"/vadezaru_"$2"_*.deb)
lintian --fail-on error --display-level ">=warning" "$deb"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
dpkg-deb -x "$deb" "$dir"
appstreamcli validate --no-net "$dir"/usr/share/metainfo/*.metainfo.xml
