#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it on the bundled data pack.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/deps.sh
BUILD=build
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARAN_TESTS=OFF -DKELVARAN_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target kelvaran
if [ -z "${DISPLAY:-}" ]; then
  echo "No display found: running under Xvfb (virtual display, nothing will be visible)."
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$BUILD/kelvaran" "$@"
fi
exec "$BUILD/kelvaran" "$@"
