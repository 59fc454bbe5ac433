#!/usr/bin/env bash
# Builds and runs the import and start-up benchmarks (bench/import.cpp, bench/startup.cpp):
# the importer on a large generated OBJ against the loader alone, and the demo's start-up
# from exec to its first presented frame, step by step.
#
#   scripts/bench-import.sh [--triangles N] [--repeat R]   defaults 1200000 and 5
#
# BUILD_DIR (default build/) selects the build. Without a reachable X display a private Xvfb
# is started. Mesa's software rasteriser runs with LP_NUM_THREADS=2 unless it is set already.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
source "$root/scripts/xvfb.sh"

triangles=1200000 repeat=5
while [ $# -gt 0 ]; do
  case $1 in
    --triangles) triangles=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    *) echo "usage: $0 [--triangles N] [--repeat R]" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target import_bench startup_bench

trap stop_xvfb EXIT
display_reachable || start_xvfb 1024x768
export MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
"$build/bench/import_bench" --triangles "$triangles" --repeat "$repeat"
echo
"$build/bench/startup_bench" --repeat "$repeat"
