#!/usr/bin/env bash
# Builds and runs the import and start-up benchmarks (bench/import.cpp, bench/startup.cpp).
#
# usage: scripts/bench-import.sh [--triangles N] [--repeat R]
#
#   --triangles N   the generated OBJ's size (default 1200000)
#   --repeat R      runs of each step (default 5)
#
# Environment: BUILD_DIR (default build/, relative to the repository root), JOBS (build jobs,
# default nproc), LP_NUM_THREADS (llvmpipe's threads, default 2), BENCH_DOC (the page the
# figures go to, default docs/benchmarks.md).
#
# The importer runs on a large generated OBJ against the loader alone, and the demo's start-up
# is timed from exec to its first presented frame, step by step. Without a reachable X display
# a private Xvfb is started. The figures replace the "import" section of the page, with the
# date, commit, machine, driver and load average they were taken at
# (scripts/lib/benchmarks_md.py).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"

triangles=1200000 repeat=5
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage_error
  case $1 in
    --triangles) triangles=$2 ;;
    --repeat) repeat=$2 ;;
    *) usage_error ;;
  esac
  shift 2
done

configure_build
build_targets import_bench startup_bench gl_driver

out=$(mktemp)
at_exit 'rm -f "$out"'
measuring_display
driver=$(gl_driver_line "$build")
load=$(cut -d' ' -f1-3 /proc/loadavg)
"$build/bench/import_bench" --triangles "$triangles" --repeat "$repeat" | tee "$out"
echo
"$build/bench/startup_bench" --repeat "$repeat" | tee -a "$out"
python3 "$root/scripts/lib/benchmarks_md.py" import "$out" --load-before "$load" \
  --driver "$driver" --command "scripts/bench-import.sh --triangles $triangles --repeat $repeat"
