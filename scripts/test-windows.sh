#!/usr/bin/env bash
# Builds the Windows package (scripts/build-windows.sh), then runs the Windows tests under
# Wine and the window smoke run: from the zip's folder, and installed by the setup program
# (silently, then uninstalled). As root, tests run in a private network and pid namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-windows}
scripts/build-windows.sh
if [ "$(id -u)" -eq 0 ]; then
  unshare -n -p -f --mount-proc bash -c \
    "ip link set lo up; ctest --test-dir '$build_dir' --output-on-failure --timeout 600"
else
  ctest --test-dir "$build_dir" --output-on-failure --timeout 600
fi
scripts/smoke-windows-window.sh "$build_dir/shots"
scripts/smoke-windows-window.sh --installer "$build_dir/shots-installed"
