#!/usr/bin/env bash
# Derives the folder graph from the #include lines and fails on an upward arrow, a circle, or
# a source folder that has no floor. Floors, bottom up: platform/ and image/ (no Qt); the
# core's folders; the front ends app/ (the window) and cli/ (qzvade). Tests, benchmarks and
# fuzz targets stand outside the floors and may include anything.
# Usage: check-floors.sh [TREE]   (default: this checkout; a tree outside git is walked whole)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

declare -A floor=(
  [platform]=0 [chip]=0 [image]=0
  [settings]=1 [server]=1 [memory]=1 [optionbytes]=1 [downloader]=1 [core]=1
  [record]=1 [simulator]=1
  [app]=2 [cli]=2
)
outside_floors=(tests bench fuzz)

source_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.cpp' '*.h'
  else
    find . -type f \( -name '*.cpp' -o -name '*.h' \) | sed 's|^\./||'
  fi
}

files=$(source_files)
status=0

# A folder of sources that no floor names would escape every rule below.
for folder in $(awk -F/ 'NF > 1 { print $1 }' <<<"$files" | sort -u); do
  [ -n "${floor[$folder]+set}" ] && continue
  [[ " ${outside_floors[*]} " == *" $folder "* ]] && continue
  echo "no floor for $folder/: add it to the floors in scripts/check-floors.sh"
  status=1
done

edges=$(
  while read -r file; do
    from=${file%%/*}
    [ -n "${floor[$from]+set}" ] || continue
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' "$file" |
      while read -r to; do
        [ -n "${floor[$to]+set}" ] && [ "$to" != "$from" ] && echo "$from $to $file"
      done
  done <<<"$files" | sort -u
)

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
