#!/bin/bash
# Builds a fuzz target with the fuzz preset (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for the given number of seconds over a corpus seeded
# from the test fixtures: "state" loads and saves state files, "import" imports and exports macro
# files and pastes and copies steps, "command" parses command lines and reads the command
# channel's lines. A crash leaves its input in the build folder's artifacts/ and fails the run;
# such an input belongs in tests/fixtures/fuzz/.
# Usage: scripts/fuzz.sh [SECONDS] [state|import|command]   (build folder: $VZ_FUZZ_BUILD_DIR, default
# build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds="${1:-60}"
target="${2:-state}"
out="${VZ_FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake --preset fuzz -B "$out" >/dev/null
cmake --build "$out" --target "fuzz_$target"
exe="$out/tests/fuzz/fuzz_$target"
corpus="$out/corpus-$target"
mkdir -p "$corpus" "$out/artifacts"

if [ "$target" = command ]; then
    cp -n tests/fixtures/fuzz-command/* "$corpus/" 2>/dev/null || true
    dict=tests/fuzz/command.dict
else
    cp -n tests/fixtures/storage/*.json "$corpus/" 2>/dev/null || true
    [ -d tests/fixtures/fuzz ] && cp -n tests/fixtures/fuzz/* "$corpus/" 2>/dev/null || true
    dict=tests/fuzz/state.dict
fi

# Every run saves twice; in memory the flush to disk costs nothing.
scratch=$(mktemp -d -p "$([ -d /dev/shm ] && echo /dev/shm || echo "$out")" vz_fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
VZ_FUZZ_SCRATCH="$scratch" "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -dict="$dict" -artifact_prefix="$out/artifacts/$target-" \
    -print_final_stats=1 "$corpus"
