#!/bin/bash
# Builds the platform layer and its test programs for Windows with mingw-w64 and runs each test
# program under Wine on the current X display, in a Wine prefix of its own under the build
# directory (created on first use, which takes a while).
# Usage: scripts/test-win.sh [build-dir]      (default: build-win-cross in the source tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-win-cross}")

if [ -z "${DISPLAY:-}" ]; then
    echo "test-win: no X display (run it under scripts/with-xvfb.sh)" >&2
    exit 2
fi
for tool in x86_64-w64-mingw32-g++-posix wine wineserver wineboot; do
    if ! command -v "$tool" >/dev/null; then
        echo "test-win: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 2
    fi
done

(cd "$root" && cmake --preset mingw-platform -B "$build" >/dev/null)
cmake --build "$build"

export WINEPREFIX="$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: their installers would wait for a click.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Only this prefix's server: a stale one from an interrupted run holds a display that is gone.
wineserver -k 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/.vz-ready" ]; then
    echo "test-win: creating the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.vz-ready"
fi

failed=()
programs=("$build"/tests/platform_win/test_*.exe)
for exe in "${programs[@]}"; do
    echo "== $(basename "$exe")"
    if ! timeout 120 wine "$exe"; then failed+=("$(basename "$exe")"); fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "test-win: ${#failed[@]} of ${#programs[@]} programs failed: ${failed[*]}"
    exit 1
fi
echo "test-win: all ${#programs[@]} programs passed"
