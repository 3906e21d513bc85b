#!/bin/bash
# Builds the coverage preset, runs the tests that need no Wine, no package and no fuzzer (under
# Xvfb, as the test command does) and prints the share of lines they ran in each library of
# ours, from gcov's counts. A figure to look at, not a gate.
# Usage: scripts/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-coverage

cmake --preset coverage >/dev/null
cmake --build --preset coverage
find "$build" -name '*.gcda' -delete
scripts/with-xvfb.sh ctest --preset coverage -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" \
    -E 'wine|deb|fuzz' || echo "coverage: some tests failed; the figures count what ran" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$build/macro_app" "$build/CMakeFiles" -name '*.gcda' -print0 2>/dev/null |
    (cd "$work" && xargs -0 -r gcov -p -b >/dev/null 2>&1) || true
python3 - "$root" "$work" <<'PY'
import collections, os, sys
root, work = sys.argv[1], sys.argv[2]
# Each .gcov file names its source; a line's count is '-' (no code), '#####' (never run) or a number.
lines = collections.defaultdict(dict)
for name in os.listdir(work):
    if not name.endswith(".gcov"):
        continue
    with open(os.path.join(work, name), errors="replace") as f:
        source = None
        for text in f:
            count, _, rest = text.partition(":")
            number, _, _ = rest.partition(":")
            count, number = count.strip(), number.strip()
            if number == "0" and "Source:" in text:
                source = os.path.normpath(text.split("Source:", 1)[1].strip())
                continue
            if source is None or count == "-" or not number.isdigit():
                continue
            key = (source, int(number))
            lines[key[0]][key[1]] = lines[key[0]].get(key[1], False) or count not in ("#####", "=====")
libraries = collections.OrderedDict(
    (("core", "macro_app/core/"), ("platform", "macro_app/platform/"), ("ui", "macro_app/ui/"),
     ("app", "macro_app/app/")))
totals = {name: [0, 0] for name in libraries}
for source, counted in lines.items():
    relative = os.path.relpath(source, root)
    for name, folder in libraries.items():
        if relative.startswith(folder):
            totals[name][0] += sum(counted.values())
            totals[name][1] += len(counted)
print(f"{'library':10} {'lines run':>10} {'of':>8} {'share':>7}")
for name, (run, total) in totals.items():
    if total:
        print(f"{name:10} {run:10} {total:8} {100.0 * run / total:6.1f} %")
PY
