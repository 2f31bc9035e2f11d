#!/usr/bin/env bash
# Sets up a fresh machine if needed, builds the release preset and boots the image on the virtual board:
# the device log on stdout, the simulator's lines on stderr. Extra arguments go to vantrel-sim.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vantrel-sim
status=0
if [ "$#" -eq 0 ]; then set -- --until 5; fi
build/release/bin/vantrel-sim "$@" || status=$?
echo "vantrel-sim exit status: $status" >&2
# The time limit is the expected end of a plain boot.
[ "$status" -eq 0 ] || [ "$status" -eq 3 ]
