#!/bin/bash
# Builds the state-file fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for the given number of seconds over a corpus seeded from
# the test fixtures. A crash leaves its input in the build folder's artifacts/ and fails the run;
# such an input belongs in tests/fixtures/fuzz/.
# Usage: scripts/fuzz.sh [SECONDS]   (build folder: $VZ_FUZZ_BUILD_DIR, default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds="${1:-60}"
out="${VZ_FUZZ_BUILD_DIR:-$root/build-fuzz}"
mkdir -p "$out/corpus" "$out/artifacts"

sources=(macro_app/core/model.cpp macro_app/core/clock.cpp macro_app/core/storage.cpp
         macro_app/core/util.cpp macro_app/platform/timing_posix.cpp tests/fuzz/fuzz_state.cpp)
exe="$out/fuzz_state"
if [ ! -x "$exe" ] || [ -n "$(find "${sources[@]}" macro_app/core/*.h tests/fake_clock.h -newer "$exe")" ]; then
    # shellcheck disable=SC2046
    clang++-14 -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined \
        -fno-sanitize-recover=all -fno-omit-frame-pointer \
        -I macro_app -I tests $(pkg-config --cflags Qt6Core simdjson) \
        "${sources[@]}" -o "$exe" $(pkg-config --libs Qt6Core simdjson)
fi

cp -n tests/fixtures/storage/*.json "$out/corpus/" 2>/dev/null || true
[ -d tests/fixtures/fuzz ] && cp -n tests/fixtures/fuzz/* "$out/corpus/" 2>/dev/null || true

# Every run saves twice; in memory the flush to disk costs nothing.
scratch=$(mktemp -d -p "$([ -d /dev/shm ] && echo /dev/shm || echo "$out")" vz_fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
VZ_FUZZ_SCRATCH="$scratch" "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -dict=tests/fuzz/state.dict -artifact_prefix="$out/artifacts/" \
    -print_final_stats=1 "$out/corpus"
