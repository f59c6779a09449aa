# shellcheck shell=bash
# The steps of the window's smoke run, sourced by smoke-linux-window.sh and
# smoke-windows-window.sh: a display, an image, the keys a user presses and the checks after.
# The caller sets `work` (a temporary folder), `shots` (a folder for screenshots, or empty) and,
# once the tool runs, `tool_pid`; it defines server_running, true while the tool's debug server
# runs.

title="RU32 Zoveruzovu"

# 300 bytes of a pattern the read-back shows: 03 0a 11 18 ...
write_smoke_image() {
  python3 -c "import sys; sys.stdout.buffer.write(bytes((i*7+3)&255 for i in range(300)))" >"$1"
}

# Xvfb picks a free display itself and names it.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 50); do
    [ -s "$work/display" ] && break
    sleep 0.2
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; return 1; }
  export DISPLAY=:$(head -1 "$work/display")
}

shot() { # NAME SECONDS_BEFORE
  sleep "$2"
  if [ -n "$shots" ]; then
    import -window root "$shots/$1.png" && echo "screenshot $shots/$1.png"
  fi
}

# No window manager runs: the keys go to the window given the input focus.
key() {
  local window
  window=$(xdotool search --name "$title" | head -1)
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true
  xdotool key "$@"
}

wait_for_window() { # SECONDS
  for _ in $(seq 1 "$1"); do
    xdotool search --name "$title" >/dev/null 2>&1 && return 0
    sleep 1
  done
  echo "the window never showed"
  return 1
}

# Connect, Program, Read, each given PACE times the seconds the Linux build needs.
drive_window() { # PACE
  local pace=$1
  shot 1-image-opened $((2 * pace))
  # Connect starts the stand-in; once more should the first key have gone astray.
  key F5
  server_started || { key F5; server_started; } || echo "Connect did not start the debug server"
  shot 2-connected $((3 * pace))
  key F7
  shot 3-programmed $((5 * pace))
  # A question box, if one asks before writing, takes Enter.
  key Return
  shot 4-programmed-confirmed $((3 * pace))
  key F6
  shot 5-read-back $((3 * pace))
}

server_started() {
  for _ in $(seq 1 20); do
    server_running && return 0
    sleep 1
  done
  return 1
}

# The desktop's Quit key closes the window, which writes its settings on the way out.
close_window() { # SECONDS
  key ctrl+q
  for _ in $(seq 1 "$1"); do
    kill -0 "$tool_pid" 2>/dev/null || break
    sleep 1
  done
  if kill -0 "$tool_pid" 2>/dev/null; then
    shot 6-still-open 0
    echo "the window did not close on Ctrl+Q"
    return 1
  fi
  local status=0
  wait "$tool_pid" || status=$?
  tool_pid=
  [ "$status" -eq 0 ] || { echo "the tool ended with status $status"; return 1; }
}

# The stand-in keeps the chip in its state file: the image must be in its flash now.
chip_holds_image() { # STATE_FILE
  python3 - "$1" <<'PY'
import sys
image = bytes((i * 7 + 3) & 255 for i in range(300))
state = open(sys.argv[1], "rb").read()
sys.exit(0 if image in state else "the chip does not hold the image")
PY
}
