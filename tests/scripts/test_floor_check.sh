#!/usr/bin/env bash
# The floor check on a copy of this tree: the tree as it is passes; a record/ -> core/ include
# (record/ is below core/, so the pair is a circle) and a source folder without a floor fail.
set -euo pipefail
source_tree=$(cd "$(dirname "$0")/../.." && pwd)
check=$source_tree/scripts/check-floors.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh_copy() {
  rm -rf "$work/tree" && mkdir "$work/tree"
  (cd "$source_tree" && git ls-files -- '*.cpp' '*.h' | tar -cf - -T -) | tar -xf - -C "$work/tree"
}

expect_failure() { # NAME PATTERN
  if "$check" "$work/tree" >"$work/out" 2>&1; then
    echo "FAIL: $1 passed the floor check"; cat "$work/out"; exit 1
  fi
  grep -q "$2" "$work/out" || { echo "FAIL: $1 failed without \"$2\""; cat "$work/out"; exit 1; }
  echo "ok: $1"
}

fresh_copy
"$check" "$work/tree" >"$work/out" || { echo "FAIL: the tree as it is"; cat "$work/out"; exit 1; }
echo "ok: the tree as it is"

record_file=$(cd "$work/tree" && ls record/*.cpp | head -n 1)
echo '#include "core/session.h"' >>"$work/tree/$record_file"
expect_failure "record/ including core/" "circle between folders"

fresh_copy
mkdir "$work/tree/newpart"
printf '#include "core/session.h"\n' >"$work/tree/newpart/part.cpp"
expect_failure "a folder without a floor" "no floor for newpart/"

fresh_copy
printf '#include "app/mainwindow.h"\n' >>"$work/tree/$record_file"
expect_failure "record/ including the window" "upward arrow: record/"
