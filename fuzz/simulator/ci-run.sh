#!/bin/sh
# Short runs of the simulator's fuzz targets for CI. $1: the fuzz build folder
# (configured with -DQZ_FUZZ=ON, targets fuzz_sim_ihex fuzz_sim_elf fuzz_sim_interp built).
set -eu
build=${1:?usage: ci-run.sh FUZZ_BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
for target in fuzz_sim_ihex fuzz_sim_elf fuzz_sim_interp; do
    work=$(mktemp -d)
    cp "$here/corpus/$target/"* "$work/"
    "$build/fuzz/$target" -max_total_time=20 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$work"
    rm -rf "$work"
done
