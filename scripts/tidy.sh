#!/bin/bash
# Runs clang-tidy with the checks of .clang-tidy over the program's own sources (macro_app/ and
# main.cpp, not tests or benchmarks), from the compile commands of a configured build, and fails
# on any finding.
# Usage: scripts/tidy.sh [build folder]   (default: build, the dev preset's)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -f "$build/compile_commands.json" ] || cmake --preset dev >/dev/null
# Generated sources (moc, rcc) are Qt's and built from our headers, which are checked anyway.
run-clang-tidy -p "$build" -quiet -j"$(nproc)" "$PWD/(macro_app/[^ ]*\.cpp|main\.cpp)\$" \
    >"$build/tidy.txt" 2>&1 || true
if grep -q 'error:\|warning:' "$build/tidy.txt"; then
    grep -A3 'error:\|warning:' "$build/tidy.txt"
    echo "tidy: findings above (all of them in $build/tidy.txt)" >&2
    exit 1
fi
echo "tidy: no findings"
