#!/bin/bash
# Builds everything and runs every test: unit and widget tests (offscreen), the X11 backend and
# the whole program under Xvfb with icewm, the Windows platform layer under Wine, the Windows
# program with its packages (Qt for Windows built once into a cache) installed and used under
# Wine, and a short fuzzing run; before that, the formatting of the C++ sources and clang-tidy's
# checks of them; after it, the unit and widget tests again under the sanitizers. Installs what is
# missing first.
# Usage: scripts/test.sh [preset]   (a configure preset with tests: dev, ci or asan-ubsan; dev)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"

bash scripts/install-deps.sh
bash scripts/check-format.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# clang-tidy on the program's sources (those unchanged since found clean are not checked again).
if [ "$preset" = dev ]; then bash scripts/tidy.sh build; else bash scripts/tidy.sh "build-$preset"; fi
bash scripts/build-win.sh
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
scripts/with-xvfb.sh ctest --preset "$preset" -j"$jobs"
# Then the unit and widget tests once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# which find reads past a buffer and undefined arithmetic that pass unnoticed in the build above.
if [ "$preset" != asan-ubsan ]; then
    cmake --preset asan-ubsan >/dev/null
    cmake --build --preset asan-ubsan
    ctest --preset asan-ubsan-unit -j"$jobs"
fi
