#!/usr/bin/env bash
# Derives the folder graph from the #include lines and fails on an upward arrow or a circle.
# Floors, bottom up: platform/ and image/ (no Qt); the core's folders; the front ends app/
# (the window) and cli/ (qzvade). Tests, benchmarks and fuzz targets may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A floor=(
  [platform]=0 [image]=0
  [settings]=1 [session]=1 [memory]=1 [target]=1 [optionbytes]=1 [downloader]=1 [core]=1
  [simulator]=1
  [app]=2 [cli]=2
)

edges=$(
  git ls-files -- '*.cpp' '*.h' | while read -r file; do
    from=${file%%/*}
    [ -n "${floor[$from]+set}" ] || continue
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' "$file" |
      while read -r to; do
        [ -n "${floor[$to]+set}" ] && [ "$to" != "$from" ] && echo "$from $to $file"
      done
  done | sort -u
)

status=0
while read -r from to file; do
  [ -n "$from" ] || continue
  if [ "${floor[$to]}" -gt "${floor[$from]}" ]; then
    echo "upward arrow: $from/ (floor ${floor[$from]}) includes $to/ (floor ${floor[$to]}) in $file"
    status=1
  elif [ "${floor[$to]}" -eq 2 ]; then
    echo "front ends stay apart: $from/ includes $to/ in $file"
    status=1
  fi
done <<<"$edges"

# tsort reports a loop on standard error and fails when the arrows form a circle.
if ! loop=$(awk 'NF { print $1, $2 }' <<<"$edges" | sort -u | tsort 2>&1 >/dev/null); then
  echo "circle between folders:"
  echo "$loop"
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "folder graph: $(awk 'NF { print $1, $2 }' <<<"$edges" | sort -u | wc -l) arrows, all downward, no circle"
fi
exit "$status"
