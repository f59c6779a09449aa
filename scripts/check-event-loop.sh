#!/usr/bin/env bash
# Fails when the tool's own code (front ends and core, not tests, benchmarks or the stand-in)
# pumps the event loop by hand or puts a thread to sleep: waits are timers and signals.
set -euo pipefail
cd "$(dirname "$0")/.."
folders=(app cli core server memory record optionbytes settings downloader)
if git grep -nE 'processEvents|QEventLoop|sleep_ms|QThread::(m|u)?sleep|waitForFinished\(-1\)' \
    -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}"; then
  echo "the event loop is pumped or a thread sleeps in the lines above"
  exit 1
fi
echo "event loop: nothing pumps it or sleeps in ${folders[*]}"
