#!/usr/bin/env bash
# Builds the release preset and runs every benchmark; extra arguments go to every benchmark program
# (e.g. --benchmark_filter=Kernel).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel-bench vantrel-bench-update vantrel-bench-toolkit vantrel-bench-front
build/release/bench/vantrel-bench "$@"
build/release/bench/vantrel-bench-update "$@"
build/release/bench/vantrel-bench-toolkit "$@"
build/release/bench/vantrel-bench-front "$@"
