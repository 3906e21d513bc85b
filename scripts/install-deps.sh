#!/bin/bash
# Installs the Debian 12 packages that building, testing and benchmarking need, when missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools libgl-dev
    nlohmann-json3-dev libsimdjson-dev
    libx11-dev libxtst-dev libxext-dev
    lintian appstream
    # Qt's own Russian texts; fonts with Cyrillic, and Symbola for the toolbar's ⏸ (U+23F8)
    qt6-translations-l10n fonts-dejavu-core fonts-symbola
    xvfb x11-utils x11-xserver-utils xdotool icewm wmctrl imagemagick
    clang-14 clang-format-14 libclang-rt-14-dev libfuzzer-14-dev
    g++-mingw-w64-x86-64-posix wine wine64
    dpkg-dev libwine-dev nsis qt6-translations-l10n fonts-dejavu-core
)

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
