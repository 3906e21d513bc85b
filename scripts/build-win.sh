#!/bin/bash
# Builds the Windows program and its packages on Debian, in one command: Qt and the libraries
# for mingw (cached, see build-qt-win.sh), then the CMake preset mingw, then the portable ZIP and
# the installer in build-mingw/ (vadezaru-<version>-windows-x64.zip and .exe), and the small
# programs that the Wine test and benchmark run beside it.
# Usage: scripts/build-win.sh
set -euo pipefail
cd "$(dirname "$0")/.."

VZ_MINGW_PREFIXES=$(scripts/build-qt-win.sh | tail -1)
export VZ_MINGW_PREFIXES
cmake --preset mingw >/dev/null
cmake --build --preset mingw
cmake --build --preset mingw --target wine_tools
(cd build-mingw && cpack -G "ZIP;NSIS" >/dev/null)
ls build-mingw/vadezaru-*-windows-x64.{zip,exe}
