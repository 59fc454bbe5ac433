#!/usr/bin/env bash
# Builds and runs the frame benchmark (bench/): per-pass and whole-frame times against the
# floor frame, GL calls, allocations and uploads per frame.
#
# usage: scripts/bench.sh [BENCH_ARGS...]      e.g. scripts/bench.sh --frames 30 --warmup 3
#
#   BENCH_ARGS   the benchmark's own options (--frames, --warmup, --soak, --lights, --model,
#                --fit, --run-dir, --screenshot, --json-only); BUILD_DIR/bench/bench with an
#                unknown option lists them
#
# Environment: BUILD_DIR (default build/, relative to the repository root), JOBS (build jobs,
# default nproc), LP_NUM_THREADS (llvmpipe's threads, default 2, so figures from different
# machines stay comparable), BENCH_DOC (the page the figures go to, default docs/benchmarks.md).
#
# Without a reachable X display a private Xvfb is started. The figures replace the "frame"
# section of the page, with the date, commit, machine, driver and load average they were taken
# at (scripts/lib/benchmarks_md.py).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"

configure_build
build_targets bench gl_driver

out=$(mktemp)
at_exit 'rm -f "$out"'
measuring_display
driver=$(gl_driver_line "$build")
load=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/bench/bench" "$@" | tee "$out"
if grep -q '^BENCH_JSON ' "$out"; then
  python3 "$root/scripts/lib/benchmarks_md.py" frame "$out" --load-before "$load" \
    --driver "$driver" --command "scripts/bench.sh $*"
fi
