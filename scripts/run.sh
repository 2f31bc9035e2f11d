#!/usr/bin/env bash
# The main job: sets up a fresh machine if needed, builds the release preset, makes a demo update package and
# card, and installs the package on the virtual board. The device log goes to stdout, the simulator's lines to
# stderr; the files (pictures of both displays in pictures/, the run's page report.html) stay in build/demo.
# With arguments, runs vantrel-sim with them instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# stdout carries only the device log: the setup's and the build's output go to stderr.
bash scripts/setup.sh main >&2
cmake --preset release >&2
cmake --build --preset release --target vantrel-sim vantrel-pack vantrel-card vantrel_screen_resources >&2
bin=$top/build/release/bin
if [ "$#" -gt 0 ]; then
  exec "$bin/vantrel-sim" "$@"
fi

out=$top/build/demo
rm -rf "$out" && mkdir -p "$out/resources/apps_assets/shared/fonts" "$out/coprocessor"
seed() { head -c "$1" /dev/zero | tr '\0' "$2"; } # fixed contents: the same run every time
seed 65536 'a' >"$out/app.bin"
seed 8192 's' >"$out/stage.bin"
seed 40000 'r' >"$out/radio.rps"
seed 30000 'f' >"$out/firmware.rps"
echo "demo resource" >"$out/resources/readme.txt"
seed 2000 'x' >"$out/resources/apps_assets/shared/fonts/demo.font"
# The check marks and spinners of the last screens, drawn in tools/screen_resources and made by the build.
cp -r "$top/build/release/screen_resources/apps_assets/." "$out/resources/apps_assets/"

echo "run: making the package and the card in $out" >&2
"$bin/vantrel-pack" --out "$out/package" --stage "$out/stage.bin" --dfu "$out/app.bin@0x08010000" \
  --radio "$out/radio.rps" --firmware "$out/firmware.rps" --resources "$out/resources" --name demo >&2
"$bin/vantrel-card" create "$out/card.img" --size 1024 >&2
"$bin/vantrel-card" stage "$out/card.img" "$out/package" >&2
status=0
"$bin/vantrel-sim" --card "$out/card.img" --flash "$out/flash.bin" --coproc-out "$out/coprocessor" \
  --frames "$out/pictures" --scale 4 --report-html "$out/report.html" --until 600 || status=$?
echo "run: vantrel-sim exit status $status (0: installed and reset); card, flash, co-processor images," \
  "pictures of both displays and the run's page (report.html, for a browser) in $out" >&2
exit "$status"
