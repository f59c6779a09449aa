#!/usr/bin/env bash
# The tool's window on Xvfb, as a user drives it: it opens an image named on its command line,
# connects to the stand-in beside it (F5), programs the chip (F7), reads it back (F6) and is
# closed with the desktop's Quit key (Ctrl+Q), which writes its settings. A screenshot of each
# step goes to SHOT_DIR, if one is given. Fails when the window never shows, the chip does not
# hold the image afterwards or the window does not close.
#   scripts/smoke-linux-window.sh [TOOL [SHOT_DIR]]     TOOL: build/bin/QZ-Vade32 by default
set -euo pipefail
self=$(realpath "$0")
here=$(dirname "$self")
tool=${1:-$here/../build/bin/QZ-Vade32}
shots=${2:+$(realpath -m "$2")}
[ -z "$shots" ] || mkdir -p "$shots"

# A network and processes of its own: the stand-in's port 4444 is ours alone.
if [ "$(id -u)" -eq 0 ] && [ -z "${QZ_SMOKE_NAMESPACE:-}" ]; then
  exec env QZ_SMOKE_NAMESPACE=1 unshare -n -p -f --mount-proc \
    bash -c 'ip link set lo up; exec "$0" "$@"' "$self" "$tool" "$shots"
fi

source "$here/smoke-window-steps.sh"
work=$(mktemp -d)
cleanup() {
  [ -n "${tool_pid:-}" ] && kill "$tool_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The debug server is the tool's child.
server_running() { pgrep -P "$tool_pid" -x openocd >/dev/null; }

write_smoke_image "$work/fw.bin"
start_xvfb
export QZSIM_STATE=${QZSIM_STATE:-$work/chip.state}
unset QT_QPA_PLATFORM
"$tool" "$work/fw.bin" >"$work/tool.log" 2>&1 &
tool_pid=$!
wait_for_window 30 || { cat "$work/tool.log"; exit 1; }
drive_window 1
close_window 30 || { cat "$work/tool.log"; exit 1; }
chip_holds_image "$QZSIM_STATE"
echo "the chip holds the image; the window closed"
