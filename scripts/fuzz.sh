#!/usr/bin/env bash
# Runs every fuzzer for SECONDS each (default 60) in the fuzz preset (clang, libFuzzer, UBSan, AddressSanitizer
# on host code): each from its seeds (tests/fuzz/**/NAME_seeds) and the corpus it grew in earlier runs
# (build/fuzz/corpus/NAME). An input that crashes one lands in build/fuzz/findings/; keep it in the seeds
# folder once fixed, so the default test run replays it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
cd "$top"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target vantrel_fuzzers -j 6
mkdir -p build/fuzz/findings
status=0
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  name=$(basename "$fuzzer")
  seeds=$(find tests/fuzz -type d -name "${name#fuzz_}_seeds" | head -n 1)
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzz: $name for $seconds s (seeds $seeds)"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$name-" "$corpus" "$seeds" 2> "build/fuzz/$name.log" ||
    { status=1; echo "fuzz: $name found a fault: build/fuzz/$name.log"; }
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "build/fuzz/$name.log" | sed "s/^/fuzz: $name /"
done
exit $status
