#!/bin/sh
# Short CI run of the downloader's fuzz targets. $1: the fuzz build folder (-DQZ_FUZZ=ON).
set -eu
build=${1:?usage: ci-run.sh FUZZ_BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$here"/corpus/* "$corpus"/
"$build/fuzz/fuzz_private_profile" -max_total_time=20 -max_len=1024 \
    -dict="$here/profile.dict" "$corpus"
