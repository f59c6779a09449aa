#!/bin/sh
# Short runs of every fuzz target for CI, each from a copy of its seed corpus.
# $1: the fuzz build folder (configured with -DQZ_FUZZ=ON, target fuzz_all built).
set -eu
build=${1:?usage: fuzz/ci-run.sh FUZZ_BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
seconds=${FUZZ_SECONDS:-20}

run() {
    target=$1 corpus=$here/$2
    shift 2
    work=$(mktemp -d)
    cp "$corpus"/* "$work"/
    echo "-- $target"
    (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 "$@" "$work")
    rm -rf "$work"
}

run fuzz_telnet_replies server/corpus -max_len=4096 -dict="$here/server/telnet_replies.dict"
run fuzz_reply_buffer server/corpus_buffer -max_len=4096 -dict="$here/server/telnet_replies.dict"
run fuzz_options_read_reply optionbytes/corpus -max_len=256 \
    -dict="$here/optionbytes/options_read_reply.dict"
run fuzz_memory_replies memory/corpus -max_len=4096
run fuzz_private_profile downloader/corpus -max_len=1024 -dict="$here/downloader/profile.dict"
run fuzz_sim_interp simulator/corpus/fuzz_sim_interp -max_len=4096 -dict="$here/simulator/interp.dict"
if [ -x "$build/fuzz/fuzz_flash_paths" ]; then
    run fuzz_flash_paths memory/corpus_paths -max_len=512
fi
run fuzz_process_marks platform/corpus -max_len=512
for target in fuzz_image_ihex fuzz_image_srec fuzz_image_elf; do
    run "$target" "image/corpus/$target" -max_len=4096 -dict="$here/image/records.dict"
done
