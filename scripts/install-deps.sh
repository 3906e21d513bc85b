#!/bin/bash
# Installs the Debian 12 packages that building, testing and benchmarking need, when missing.
# Usage: scripts/install-deps.sh [all|linux]
#   all    (the default) everything the test command uses, the Windows build under Wine included
#   linux  only what the Linux program, its tests and its Debian package need
set -euo pipefail
choice="${1:-all}"

linux=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools libgl-dev
    nlohmann-json3-dev libsimdjson-dev
    libx11-dev libxtst-dev libxext-dev
    # The Debian package: its build, lintian, hardening-check, the AppStream validator
    debhelper devscripts fakeroot lintian appstream dpkg-dev
    # Qt's own Russian texts; fonts with Cyrillic, and Symbola for the toolbar's ⏸ (U+23F8)
    qt6-translations-l10n fonts-dejavu-core fonts-symbola
    xvfb x11-utils x11-xserver-utils xdotool icewm wmctrl imagemagick
    clang-14 clang-format-14 clang-tidy-14 libclang-rt-14-dev libfuzzer-14-dev
)
windows=(
    g++-mingw-w64-x86-64-posix wine wine64 libwine-dev nsis osslsigncode
)
case "$choice" in
    all) packages=("${linux[@]}" "${windows[@]}") ;;
    linux) packages=("${linux[@]}") ;;
    *)
        echo "install-deps: unknown choice \"$choice\" (all or linux)" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
