#!/bin/sh
# Short CI run of the option-byte fuzz targets. $1: the fuzz build folder (-DQZ_FUZZ=ON).
set -eu
build=${1:?usage: ci-run.sh FUZZ_BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$here"/corpus/* "$corpus"/
"$build/fuzz/fuzz_options_read_reply" -max_total_time=20 -max_len=256 \
    -dict="$here/options_read_reply.dict" "$corpus"
