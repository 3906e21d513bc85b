#!/bin/bash
# Builds the benchmarks (optimised) and runs each of them on a private Xvfb display, printing the
# figures. Usage: scripts/bench.sh [name-filter]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

filter="${1:-}"
status=0
for exe in $(find build-release/bench -maxdepth 1 -type f -name 'bench_*' -perm -u+x | sort); do
    name=$(basename "$exe")
    [ -n "$filter" ] && [[ "$name" != *"$filter"* ]] && continue
    echo "=== $name"
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} scripts/with-xvfb.sh "$exe" || status=1
done
# Playback into a Windows program under Wine, with the Windows build of scripts/build-win.sh.
if [ -z "$filter" ] || [[ wine_playback == *"$filter"* ]]; then
    echo "=== wine_playback"
    bash scripts/build-win.sh >/dev/null && scripts/with-xvfb.sh bench/wine_playback.sh || status=1
fi
exit $status
