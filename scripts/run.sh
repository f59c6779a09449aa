#!/usr/bin/env bash
# Builds the tool and the simulated debug server, then starts the tool. Connect reaches the
# simulated qz32f030 in build/bin/openocd. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target QZ-Vade32 openocd
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: starting under Xvfb (or set QT_QPA_PLATFORM=offscreen)."
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/QZ-Vade32 "$@"
fi
exec build/bin/QZ-Vade32 "$@"
