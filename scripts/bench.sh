#!/usr/bin/env bash
# Builds and runs the frame benchmark (bench/): per-pass and whole-frame times against the
# floor frame, GL calls, allocations and uploads per frame.
#
#   scripts/bench.sh [BENCH_ARGS...]      e.g. scripts/bench.sh --frames 30 --warmup 3
#
# BUILD_DIR (default build/) selects the build. Without a reachable X display a private Xvfb
# is started. Mesa's software rasteriser runs with LP_NUM_THREADS=2 unless it is set already,
# so figures from different machines stay comparable.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
source "$root/scripts/xvfb.sh"

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench

trap stop_xvfb EXIT
display_reachable || start_xvfb 1024x768
export MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
"$build/bench/bench" "$@"
