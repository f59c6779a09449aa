#!/bin/sh
# Short CI run of the channel's fuzz target. $1: the fuzz build folder (-DQZ_FUZZ=ON).
set -eu
build=${1:?usage: ci-run.sh FUZZ_BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$here"/corpus/* "$corpus"/
"$build/fuzz/fuzz_telnet_replies" -max_total_time=20 -max_len=4096 -rss_limit_mb=512 \
    -timeout=10 -dict="$here/telnet_replies.dict" "$corpus"
