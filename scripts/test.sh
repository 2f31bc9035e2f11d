#!/usr/bin/env bash
# Sets up a fresh machine if needed, builds the debug preset (sanitizers on host code) and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh test
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug -j "$(nproc)" "$@"
