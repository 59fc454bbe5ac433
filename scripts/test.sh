#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit, GL, end-to-end) with ctest.
#
#   scripts/test.sh [BUILD_DIR [CMAKE_ARGS...]]
#
# BUILD_DIR defaults to build/ (relative paths are taken from the repository root); the
# CMake arguments are passed to the configure step, e.g.
#   scripts/test.sh build-asan -DRENDERER_SANITIZE=ON
# Without a reachable X display the GL tests get a private Xvfb; the end-to-end tests
# always start X servers of their own.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
case $build in /*) ;; *) build=$root/$build ;; esac
jobs=$(nproc)
source "$root/scripts/xvfb.sh"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" "$@"
cmake --build "$build" -j "$jobs"

trap stop_xvfb EXIT
display_reachable || start_xvfb 1280x1024
# The software rasteriser offers OpenGL 4.6 core only when asked to.
export MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460
ctest --test-dir "$build" --output-on-failure -j "$jobs"
