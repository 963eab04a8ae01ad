#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
set -euo pipefail
KELVARAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libluajit-5.1-dev libsdl2-dev libsdl2-image-dev libwebp-dev libpng-dev libopenal-dev libvorbis-dev
  libxml2-dev libfreetype-dev libphysfs-dev libunibreak-dev libgl-dev libegl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libegl-mesa0 glslang-tools python3-glad
)
missing=()
while read -r status pkg; do
  [ "$status" = "installed" ] || missing+=("$pkg")
done < <(for p in "${KELVARAN_PACKAGES[@]}"; do
  s=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  echo "${s:-missing} $p"
done)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
