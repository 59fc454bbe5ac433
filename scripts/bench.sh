#!/usr/bin/env bash
# Builds and runs the frame benchmark (bench/): per-pass and whole-frame times against the
# floor frame, GL calls, allocations and uploads per frame.
#
#   scripts/bench.sh [BENCH_ARGS...]      e.g. scripts/bench.sh --frames 30 --warmup 3
#
# BUILD_DIR (default build/) selects the build. Without a reachable X display a private Xvfb
# is started. Mesa's software rasteriser runs with LP_NUM_THREADS=2 unless it is set already,
# so figures from different machines stay comparable. The figures replace the "frame" section
# of docs/benchmarks.md, with the date, commit, machine, driver and load average they were
# taken at (scripts/benchmarks_md.py).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
source "$root/scripts/xvfb.sh"
source "$root/scripts/gl-driver.sh"

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench gl_driver

out=$(mktemp)
cleanup() {
  stop_xvfb
  rm -f "$out"
}
trap cleanup EXIT
display_reachable || start_xvfb 1024x768
export MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
driver=$(gl_driver_line "$build")
load=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/bench/bench" "$@" | tee "$out"
if grep -q '^BENCH_JSON ' "$out"; then
  python3 "$root/scripts/benchmarks_md.py" frame "$out" --load-before "$load" --driver "$driver" \
    --command "scripts/bench.sh $*"
fi
