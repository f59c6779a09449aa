#!/usr/bin/env bash
# Builds everything and runs the whole test suite (window tests run offscreen).
# Extra CMake options may be given, e.g. scripts/test.sh -DQZ_QT_MAJOR=6 with BUILD_DIR=build-qt6.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh ${QZ_DEPS:-}
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug "$@"
cmake --build "$build_dir" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
