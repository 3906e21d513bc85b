#!/bin/bash
# Runs clang-tidy with the checks of .clang-tidy over the program's own sources (macro_app/ and
# main.cpp, not tests or benchmarks), from the compile commands of a configured build, and fails
# on any finding. A source found clean is checked again only when it, a header of macro_app/,
# .clang-tidy or the build options change: all of them take about 5 minutes on 2 cores, a few
# edited sources seconds.
# Usage: scripts/tidy.sh [build folder]   (default: build, the dev preset's)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -f "$build/compile_commands.json" ] || cmake --preset dev >/dev/null
clean="$build/tidy-clean"  # one empty file per source found clean, named by what it depends on
mkdir -p "$clean"

# What every source's check depends on besides the source itself.
shared=$({
    cat .clang-tidy cmake/build_options.cmake
    find macro_app -name '*.h' | sort | xargs cat
} | sha1sum | cut -c1-40)
# The sources of the build's compile commands; generated ones (moc, rcc) are Qt's and built from
# our headers, which are checked anyway.
mapfile -t sources < <(grep -o '"file": *"[^"]*"' "$build/compile_commands.json" |
    sed 's/"file": *"\(.*\)"/\1/' | grep -E "^$PWD/(macro_app/.*\.cpp|main\.cpp)\$" | sort -u)
declare -A key_of
todo=()
for source in "${sources[@]}"; do
    key=$({ echo "$shared"; cat "$source"; } | sha1sum | cut -c1-40)
    key_of[$source]=$key
    [ -e "$clean/$key" ] || todo+=("$source")
done
if [ ${#todo[@]} -eq 0 ]; then
    echo "tidy: no findings (${#sources[@]} sources, none changed since found clean)"
    exit 0
fi

pattern=$(printf '%s\n' "${todo[@]}" | sed 's/[.+]/\\&/g' | paste -sd'|')
jobs=$(($(nproc) > 8 ? 8 : $(nproc)))
run-clang-tidy-14 -p "$build" -quiet -j"$jobs" "^($pattern)\$" >"$build/tidy.txt" 2>&1 || true
if grep -q 'error:\|warning:' "$build/tidy.txt"; then
    grep -A3 'error:\|warning:' "$build/tidy.txt"
    echo "tidy: findings above (all of them in $build/tidy.txt)" >&2
    exit 1
fi
for source in "${todo[@]}"; do touch "$clean/${key_of[$source]}"; done
# Only the current sources' marks stay.
declare -A current
for source in "${sources[@]}"; do current[${key_of[$source]}]=1; done
for mark in "$clean"/*; do
    [ -n "${current[${mark##*/}]:-}" ] || rm -f "$mark"
done
echo "tidy: no findings (${#todo[@]} of ${#sources[@]} sources checked)"
