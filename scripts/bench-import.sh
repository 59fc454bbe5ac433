#!/usr/bin/env bash
# Builds and runs the import and start-up benchmarks (bench/import.cpp, bench/startup.cpp):
# the importer on a large generated OBJ against the loader alone, and the demo's start-up
# from exec to its first presented frame, step by step.
#
#   scripts/bench-import.sh [--triangles N] [--repeat R]   defaults 1200000 and 5
#
# BUILD_DIR (default build/) selects the build. Without a reachable X display a private Xvfb
# is started. Mesa's software rasteriser runs with LP_NUM_THREADS=2 unless it is set already.
# The figures replace the "import" section of docs/benchmarks.md, with the date, commit,
# machine, driver and load average they were taken at (scripts/benchmarks_md.py).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
source "$root/scripts/xvfb.sh"
source "$root/scripts/gl-driver.sh"

triangles=1200000 repeat=5
while [ $# -gt 0 ]; do
  case $1 in
    --triangles) triangles=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    *) echo "usage: $0 [--triangles N] [--repeat R]" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target import_bench startup_bench gl_driver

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
"$build/bench/import_bench" --triangles "$triangles" --repeat "$repeat" | tee "$out"
echo
"$build/bench/startup_bench" --repeat "$repeat" | tee -a "$out"
python3 "$root/scripts/benchmarks_md.py" import "$out" --load-before "$load" --driver "$driver" \
  --command "scripts/bench-import.sh --triangles $triangles --repeat $repeat"
