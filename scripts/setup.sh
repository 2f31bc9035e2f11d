#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks; says what it installs and installs nothing that is already there.
#   setup.sh main   what building the tree and the main job (scripts/run.sh, scripts/bench.sh) need
#   setup.sh test   that, and the peers the tests run our code against (other tools' implementations of the
#                   formats, a browser, a debugger) and the npm tools vantrel-asset calls for outline fonts
#   setup.sh        the same as test
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
part=${1:-test}
case "$part" in
  main|test) ;;
  *) echo "setup: usage: setup.sh [main|test]" >&2; exit 64 ;;
esac

# The tree configures only with all of these: the tests, the benchmarks (GoogleTest, Google Benchmark, the Kermit
# receivers the tests' helpers run) and the built-in fonts (X11 pixel fonts through pcf2bdf) are part of it.
debs=(cmake ninja-build g++ pkg-config git
      libgtest-dev libgmock-dev libbenchmark-dev
      zlib1g-dev libcjson-dev libstb-dev libdw-dev libpng-dev
      gkermit ckermit xfonts-base pcf2bdf)
if [ "$part" = test ]; then
  debs+=(socat dfu-util mtools dosfstools exfatprogs fdisk sleuthkit 7zip
         gzip tar libarchive-zip-perl fonts-dejavu-core gdb clang libclang-rt-14-dev
         build-essential libcairo2-dev libpango1.0-dev libjpeg-dev libgif-dev librsvg2-dev libpixman-1-dev)
fi
missing=()
for p in "${debs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (its npm then conflicts with Debian's): only add it when absent.
[ "$part" = main ] || command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing Debian packages: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
[ "$part" = test ] || exit 0

# These two recommend much of a desktop that their use here (fwupd's DFU reader, a headless browser) never needs.
lean=()
for p in fwupd chromium; do
  dpkg -s "$p" >/dev/null 2>&1 || lean+=("$p")
done
if [ ${#lean[@]} -gt 0 ]; then
  echo "setup: installing Debian packages without recommends: ${lean[*]}"
  [ ${#missing[@]} -gt 0 ] || $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${lean[@]}"
fi

# npm peers go into a local folder, never globally.
peers="$top/build/peers"
if [ ! -x "$peers/node_modules/.bin/lv_font_conv" ] || [ ! -d "$peers/node_modules/heatshrink-ts" ]; then
  echo "setup: installing npm packages into $peers: heatshrink-ts@0.1.0 lv_font_conv@1.5.3"
  mkdir -p "$peers"
  npm install --silent --no-audit --no-fund --prefix "$peers" heatshrink-ts@0.1.0 lv_font_conv@1.5.3 >/dev/null
fi
# lv_img_conv draws through the canvas package, whose native part is built here from source against the
# Cairo/Pango packages above and Node's own headers: no prebuilt binary is downloaded.
if [ ! -x "$peers/node_modules/.bin/lv_img_conv" ]; then
  echo "setup: installing npm packages into $peers: lv_img_conv@0.4.0 typescript@4.9.5 @swc/core (canvas built from source)"
  mkdir -p "$peers"
  npm_config_build_from_source=true npm_config_nodedir=/usr \
    npm install --silent --no-audit --no-fund --prefix "$peers" lv_img_conv@0.4.0 typescript@4.9.5 @swc/core >/dev/null
fi
