#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the project.
# Says what it installs; installs nothing that is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

debs=(cmake ninja-build g++ pkg-config git
      libgtest-dev libgmock-dev libbenchmark-dev
      zlib1g-dev libcjson-dev libstb-dev libdw-dev
      gkermit ckermit socat dfu-util mtools dosfstools exfatprogs fdisk sleuthkit 7zip
      gzip tar libarchive-zip-perl fonts-dejavu-core
      xfonts-base pcf2bdf gdb
      clang libclang-rt-14-dev
      build-essential libcairo2-dev libpango1.0-dev libjpeg-dev libgif-dev librsvg2-dev libpixman-1-dev)
missing=()
for p in "${debs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (its npm then conflicts with Debian's): only add it when absent.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing Debian packages: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
if ! dpkg -s fwupd >/dev/null 2>&1; then
  echo "setup: installing Debian package: fwupd (without recommends)"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends fwupd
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
