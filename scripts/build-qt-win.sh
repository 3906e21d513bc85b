#!/bin/bash
# Builds what the Windows program needs from Linux, once, into a cache outside the checkout:
# Qt for mingw-w64 from Debian's own qt6-base source, simdjson for mingw from Debian's source,
# and nlohmann_json (header only) in a prefix of its own, since Debian's CMake config of it adds
# /usr/include, where mingw would pick up glibc's headers. Each folder is keyed by its version
# and reused when complete. Prints the prefixes, separated by ';', on its last line.
# Usage: scripts/build-qt-win.sh            (cache: $VZ_CACHE, default ~/.cache/vadezaru)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VZ_CACHE:-$HOME/.cache/vadezaru}
jobs=${VZ_JOBS:-$(nproc)}
mkdir -p "$cache"
# Two runs at once (two checkouts) build each folder once.
exec 9>"$cache/.lock"
flock 9

qt_version=6.4.2
json_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-[^-]*$//')
simdjson_version=$(dpkg-query -W -f='${Version}' libsimdjson-dev | sed 's/-[^-]*$//')
qt=$cache/qt-$qt_version-mingw
json=$cache/nlohmann_json-$json_version-mingw
simdjson=$cache/simdjson-$simdjson_version-mingw

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
apt_wait() { as_root apt-get -o DPkg::Lock::Timeout=900 "$@"; }

# apt-get source needs a deb-src entry for Debian's main archive.
need_sources() {
    if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        echo "build-qt-win: adding a deb-src entry for Debian's sources"
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            as_root tee /etc/apt/sources.list.d/vz-deb-src.sources >/dev/null
        apt_wait update -qq
    fi
}

# Fetches a Debian source package into a fresh work folder and prints the unpacked tree's path.
fetch_source() {
    local package=$1 work=$cache/work/$1
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && apt-get source -qq "$package" >/dev/null 2>&1) ||
        (cd "$work" && apt-get source "$package" >&2)
    find "$work" -mindepth 1 -maxdepth 1 -type d
}

build_json() {
    rm -rf "$json"
    mkdir -p "$json/include" "$json/share/cmake"
    cp -r /usr/include/nlohmann "$json/include/"
    cp -r /usr/share/cmake/nlohmann_json "$json/share/cmake/"
    touch "$json/.complete"
}

build_simdjson() {
    need_sources
    local src
    src=$(fetch_source simdjson)
    rm -rf "$simdjson"
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_INSTALL_PREFIX="$simdjson" -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF \
        >/dev/null
    cmake --build "$src/build" -j"$jobs" >/dev/null
    cmake --install "$src/build" >/dev/null
    rm -rf "$cache/work/simdjson"
    touch "$simdjson/.complete"
}

build_qt() {
    need_sources
    local src started=$SECONDS
    src=$(fetch_source qt6-base)
    rm -rf "$qt"
    mkdir -p "$qt"
    # Qt's installed qt.toolchain.cmake names this file by its path, so it lives in the prefix.
    cp "$root/cmake/mingw-w64-x86_64.cmake" "$qt/mingw-w64-x86_64.cmake"
    # Debian's tarball leaves out the Wintab headers; Wine's (LGPL) serve with the few Wine
    # macros they expect.
    local wintab=$src/src/3rdparty/wintab
    mkdir -p "$wintab"
    cp /usr/include/wine/wine/windows/pktdef.h "$wintab/"
    cp /usr/include/wine/wine/windows/wintab.h "$wintab/wine_wintab.h"
    cat >"$wintab/wintab.h" <<'EOF'
#pragma once
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#ifdef UNICODE
#  define WINELIB_NAME_AW(func) func##W
#else
#  define WINELIB_NAME_AW(func) func##A
#endif
#ifndef API
#  define API WINAPI
#endif
#include "wine_wintab.h"
EOF
    local build=$src/build
    mkdir -p "$build"
    (cd "$build" && "$src/configure" -prefix "$qt" -xplatform win32-g++ -qt-host-path /usr \
        -release -shared -nomake examples -nomake tests -no-dbus -no-opengl -no-pkg-config \
        -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
        -no-feature-sql -no-feature-network -no-feature-concurrent -no-feature-xml \
        -no-feature-printsupport -no-feature-vulkan -- -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$qt/mingw-w64-x86_64.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) >"$cache/work/qt-configure.log" 2>&1 ||
        { tail -40 "$cache/work/qt-configure.log" >&2; exit 1; }
    cmake --build "$build" --parallel "$jobs" >"$cache/work/qt-build.log" 2>&1 ||
        { grep -m20 -B2 -A8 'error' "$cache/work/qt-build.log" >&2; exit 1; }
    cmake --install "$build" --strip >/dev/null
    # Qt's own Russian texts (dialog buttons and the like), from the host's translations.
    mkdir -p "$qt/translations"
    cp /usr/share/qt6/translations/qtbase_ru.qm "$qt/translations/"
    rm -rf "$cache/work/qt6-base"
    echo "build-qt-win: Qt $qt_version for mingw built in $(((SECONDS - started) / 60)) min"
    touch "$qt/.complete"
}

[ -f "$json/.complete" ] || build_json
[ -f "$simdjson/.complete" ] || build_simdjson
[ -f "$qt/.complete" ] || build_qt
echo "$qt;$simdjson;$json"
