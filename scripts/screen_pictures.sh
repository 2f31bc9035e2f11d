#!/usr/bin/env bash
# The README's pictures of the update screens, made by the main job: scripts/run.sh writes every picture both
# panels showed during the demo's install (build/demo/pictures); a second run on an empty card ends on the
# failure screen. One picture of each screen of each panel goes to docs/screens/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/run.sh >/dev/null
bin=$top/build/release/bin
pictures=$top/build/demo/pictures
out=$top/docs/screens
mkdir -p "$out"

# The picture a panel showed at virtual time $2 (seconds): the last that appeared at or before it. Their names
# carry their number and time ("back-000012-3.456789s.png"), so the listing is in order.
shown_at() {
  ls "$pictures/$1"-[0-9]*.png | sed -E 's/.*-([0-9.]+)s\.png$/\1 &/' |
    awk -v t="$2" '$1 <= t { file = $2 } END { print file }'
}
# The restart screen's spinner turns until the reset, so the back panel's last picture comes just before it.
end=$(ls "$pictures"/back-[0-9]*.png | tail -n 1 | sed -E 's/.*-([0-9.]+)s\.png$/\1/')
at() { awk -v end="$end" "BEGIN { print $1 }"; }
for panel in front back; do
  cp "$(shown_at "$panel" "$(at 'end / 2')")" "$out/$panel-install.png"
  cp "$(shown_at "$panel" "$(at 'end - 4.25')")" "$out/$panel-success.png" # its 2.5 s before the restart's 3
  cp "$(shown_at "$panel" "$(at 'end - 1')")" "$out/$panel-restart.png"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$bin/vantrel-card" create "$scratch/empty.img" --size 1024 >/dev/null
"$bin/vantrel-sim" --card "$scratch/empty.img" --frames "$scratch/pictures" --scale 4 --until 60 \
  >/dev/null 2>&1 || true
for panel in front back; do
  cp "$scratch/pictures/$panel-last.png" "$out/$panel-failure.png"
done
echo "screens: $(ls "$out" | wc -l) pictures in $out" >&2
