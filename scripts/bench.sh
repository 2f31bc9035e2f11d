#!/usr/bin/env bash
# Builds the release preset and runs every benchmark; extra arguments go to every benchmark program
# (e.g. --benchmark_filter=Kernel).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh main
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel-bench vantrel-bench-update vantrel-bench-toolkit vantrel-bench-front \
  vantrel-bench-serial
# The benchmarks keep their packages and card images under TMPDIR: a folder of this run's own, removed however the
# run ends, so a crashed or failed benchmark leaves nothing behind.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
build/release/bench/vantrel-bench "$@"
build/release/bench/vantrel-bench-update "$@"
build/release/bench/vantrel-bench-toolkit "$@"
build/release/bench/vantrel-bench-front "$@"
build/release/bench/vantrel-bench-serial "$@"
