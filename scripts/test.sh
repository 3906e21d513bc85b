#!/bin/bash
# Builds everything and runs every test: unit and widget tests (offscreen), the X11 backend and
# the whole program under Xvfb with icewm, the Windows platform layer under Wine, and a short
# fuzzing run. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
scripts/with-xvfb.sh ctest --test-dir build --output-on-failure -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))"
