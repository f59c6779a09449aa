#!/usr/bin/env bash
# The Windows tool's window under Wine on Xvfb: it opens an image named on its command line,
# connects to the stand-in beside it (F5), programs the chip (F7), reads it back (F6) and is
# closed (Ctrl+Q); a screenshot of each step goes to SHOT_DIR. Fails when the window never
# shows, the chip does not hold the image afterwards or the window does not close.
# The tool runs from the zip's folder, or with --installer from where the setup program
# installs it, silently, with a station entry for a job; the uninstaller then runs silently and
# must leave none of the files, Start menu entries and registry keys the setup program made,
# and the settings the tool wrote.
#   scripts/smoke-windows-window.sh [--installer] [SHOT_DIR]     (after scripts/build-windows.sh)
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
installer=
if [ "${1:-}" = --installer ]; then
  installer=--installer
  shift
fi
build_dir=$(realpath -m "${BUILD_DIR:-build-windows}")
shots=$(realpath -m "${1:-$build_dir/shots}")
mkdir -p "$shots"
package=$(ls -d "$build_dir"/package/QZ-Vade32-*-windows-x64 | head -1)

# A display, a network and processes of its own: the stand-in's port 4444 is ours alone.
if [ "$(id -u)" -eq 0 ] && [ -z "${QZ_SMOKE_NAMESPACE:-}" ]; then
  exec env QZ_SMOKE_NAMESPACE=1 unshare -n -p -f --mount-proc \
    bash -c 'ip link set lo up; exec "$0" "$@"' "$self" $installer "$shots"
fi

source scripts/smoke-window-steps.sh
work=$(mktemp -d)
cleanup() {
  [ -n "${tool_pid:-}" ] && kill "$tool_pid" 2>/dev/null || true
  [ -z "${WINEPREFIX:-}" ] || /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

write_smoke_image "$work/fw.bin"
start_xvfb
# winemenubuilder would turn Start menu entries into the desktop's menu entries of this user.
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
state=$work/chip.state
# Only what the package holds: no Qt from the build cache.
unset WINEPATH QT_PLUGIN_PATH
wine=/usr/lib/wine/wine64
server_running() { pgrep -f 'openocd\.exe' >/dev/null; }

# Wine's drive Z: is the Linux root. A path from "/" would be taken on the current drive,
# which is C: in the installed tool's folder.
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }
export QZSIM_STATE
QZSIM_STATE=$(windows_path "$state")

drive_c=$WINEPREFIX/drive_c
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/QZ-Vade32"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QZ-Vade32'
job='C:\line jobs\board one.qzjob'

# As a line's set-up would: from a batch file, the job's path quoted as on Windows.
install_silently() {
  local setup
  setup=$(ls "$build_dir"/QZ-Vade32-*-setup.exe | head -1)
  printf '"%s" /S /STATIONJOB="%s"\r\n' "$(windows_path "$setup")" "$job" >"$work/install.bat"
  "$wine" cmd /c "$(windows_path "$work/install.bat")"
  app="$drive_c/Program Files/QZ-Vade32"
  [ -f "$app/QZ-Vade32.exe" ] || { echo "the setup program installed nothing in $app"; exit 1; }
  [ -f "$menu/QZ-Vade32.lnk" ] || { echo "no Start menu entry for the tool"; exit 1; }
  strings -el "$menu/QZ-Vade32 Station.lnk" 2>/dev/null | grep -qF -- "--station \"$job\"" ||
    { echo "no Start menu entry for the station on $job"; exit 1; }
  "$wine" reg query "$uninstall_key" >/dev/null 2>&1 || { echo "not listed in Apps and Features"; exit 1; }
  echo "installed in $app, with Start menu entries for the tool and the station"
}

uninstall_silently() {
  "$wine" "C:\\Program Files\\QZ-Vade32\\Uninstall.exe" /S
  # The uninstaller runs on from a copy of itself.
  for _ in $(seq 1 60); do
    [ -e "$app/Uninstall.exe" ] || break
    sleep 1
  done
  local left=()
  while read -r file; do
    if [ -e "$app/$file" ]; then left+=("$file"); fi
  done < <(cd "$package" && find . -type f | sed 's|^\./||')
  if [ -e "$app/Uninstall.exe" ]; then left+=(Uninstall.exe); fi
  if [ -e "$menu" ]; then left+=("Start menu folder $menu"); fi
  if "$wine" reg query "$uninstall_key" >/dev/null 2>&1; then left+=("registry key $uninstall_key"); fi
  if [ ${#left[@]} -gt 0 ]; then
    printf 'left after uninstalling:\n'
    printf '  %s\n' "${left[@]}"
    exit 1
  fi
  find "$drive_c" -name QZ-Vade32.ini | grep -q . || { echo "the uninstaller took the settings"; exit 1; }
  echo "uninstalled: nothing it installed is left, the settings are"
}

if [ -n "$installer" ]; then
  install_silently
else
  cp -r "$package" "$work/app"
  app=$work/app
fi
(cd "$app" && exec "$wine" QZ-Vade32.exe "$(windows_path "$work/fw.bin")") >"$work/tool.log" 2>&1 &
tool_pid=$!
# The first start makes the Wine prefix, which takes a while.
wait_for_window 180 || { cat "$work/tool.log"; exit 1; }
drive_window 4
close_window 60 || { cat "$work/tool.log"; exit 1; }
chip_holds_image "$state"
echo "the chip holds the image; the window closed"
[ -z "$installer" ] || uninstall_silently
