#!/usr/bin/env bash
# The packed Windows tool's window under Wine on Xvfb: it opens an image named on its command
# line, connects to the stand-in beside it (F5), programs the chip (F7) and reads it back (F6);
# a screenshot of each step goes to SHOT_DIR. Fails when the window never shows or the chip
# does not hold the image afterwards.
#   scripts/smoke-windows-window.sh [SHOT_DIR]     (after scripts/build-windows.sh)
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
build_dir=$PWD/${BUILD_DIR:-build-windows}
shots=$(realpath -m "${1:-$build_dir/shots}")
mkdir -p "$shots"
package=$(ls -d "$build_dir"/package/QZ-Vade32-*-windows-x64 | head -1)

# A display, a network and processes of its own: the stand-in's port 4444 is ours alone.
if [ "$(id -u)" -eq 0 ] && [ -z "${QZ_SMOKE_NAMESPACE:-}" ]; then
  exec env QZ_SMOKE_NAMESPACE=1 unshare -n -p -f --mount-proc \
    bash -c 'ip link set lo up; exec "$0" "$@"' "$self" "$shots"
fi

work=$(mktemp -d)
display=:$((70 + RANDOM % 100))
cleanup() {
  [ -n "${tool_pid:-}" ] && kill "$tool_pid" 2>/dev/null || true
  WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$package" "$work/app"
# 300 bytes of a pattern the read-back shows: 03 0a 11 18 ...
python3 -c "import sys; sys.stdout.buffer.write(bytes((i*7+3)&255 for i in range(300)))" >"$work/fw.bin"

Xvfb "$display" -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export QZSIM_STATE=$work/chip.state
# Only what the package holds: no Qt from the build cache.
unset WINEPATH QT_PLUGIN_PATH

shot() { sleep "$2"; import -window root "$shots/$1.png"; echo "screenshot $shots/$1.png"; }
title="RU32 Zoveruzovu"
# No window manager runs: the keys go to the window given the input focus.
key() {
  local window
  window=$(xdotool search --name "$title" | head -1)
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true
  xdotool key "$@"
}

(cd "$work/app" && exec /usr/lib/wine/wine64 QZ-Vade32.exe "$work/fw.bin") >"$work/tool.log" 2>&1 &
tool_pid=$!
# The first start makes the Wine prefix, which takes a while.
for _ in $(seq 1 180); do
  xdotool search --name "$title" >/dev/null 2>&1 && break
  sleep 1
done
xdotool search --name "$title" >/dev/null 2>&1 || { echo "the window never showed"; cat "$work/tool.log"; exit 1; }
shot 1-image-opened 5
# Connect starts the stand-in; once more should the first key have gone astray.
server_started() {
  for _ in $(seq 1 20); do
    pgrep -f 'openocd\.exe' >/dev/null && return 0
    sleep 1
  done
  return 1
}
key F5
server_started || { key F5; server_started; } || echo "Connect did not start the debug server"
shot 2-connected 10
key F7
shot 3-programmed 20
# A question box, if one asks before writing, takes Enter.
key Return
shot 4-programmed-confirmed 15
key F6
shot 5-read-back 15

# The stand-in keeps the chip in its state file: the image must be in its flash now.
python3 - "$work/chip.state" <<'PY'
import sys
image = bytes((i * 7 + 3) & 255 for i in range(300))
state = open(sys.argv[1], "rb").read()
sys.exit(0 if image in state else "the chip does not hold the image")
PY
echo "the chip holds the image"
