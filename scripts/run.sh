#!/bin/bash
# Installs what is missing, builds the program and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh linux
cmake --preset dev >/dev/null
cmake --build --preset dev --target vadezaru
exec build/vadezaru "$@"
