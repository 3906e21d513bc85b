#!/bin/bash
# Builds the state-file fuzz target with the fuzz preset (clang with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs it for the given number of seconds over a corpus
# seeded from the test fixtures. A crash leaves its input in the build folder's artifacts/ and
# fails the run; such an input belongs in tests/fixtures/fuzz/.
# Usage: scripts/fuzz.sh [SECONDS]   (build folder: $VZ_FUZZ_BUILD_DIR, default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds="${1:-60}"
out="${VZ_FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake --preset fuzz -B "$out" >/dev/null
cmake --build "$out" --target fuzz_state
exe="$out/tests/fuzz/fuzz_state"
mkdir -p "$out/corpus" "$out/artifacts"

cp -n tests/fixtures/storage/*.json "$out/corpus/" 2>/dev/null || true
[ -d tests/fixtures/fuzz ] && cp -n tests/fixtures/fuzz/* "$out/corpus/" 2>/dev/null || true

# Every run saves twice; in memory the flush to disk costs nothing.
scratch=$(mktemp -d -p "$([ -d /dev/shm ] && echo /dev/shm || echo "$out")" vz_fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
VZ_FUZZ_SCRATCH="$scratch" "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -dict=tests/fuzz/state.dict -artifact_prefix="$out/artifacts/" \
    -print_final_stats=1 "$out/corpus"
