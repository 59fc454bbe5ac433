#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit, GL, end-to-end) with ctest.
#
#   scripts/test.sh [BUILD_DIR [CMAKE_ARGS...]]
#
# BUILD_DIR defaults to build/ (relative paths are taken from the repository root); the
# CMake arguments are passed to the configure step, e.g.
#   scripts/test.sh build-asan -DRENDERER_SANITIZE=ON
# Every GL test and every run of the demo gets Mesa's llvmpipe, the software rasteriser the
# pass-image references were drawn on, whatever driver the machine or the environment would
# pick (scripts/gl-driver.sh), so the verdict is the same on every machine; a test that gets
# another driver fails. The GL tests run on a private Xvfb, not on the desktop's display; the
# end-to-end tests start X servers of their own. scripts/test-native.sh runs the GL tests on
# the machine's own driver instead.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
case $build in /*) ;; *) build=$root/$build ;; esac
jobs=$(nproc)
source "$root/scripts/xvfb.sh"
source "$root/scripts/gl-driver.sh"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" "$@"
cmake --build "$build" -j "$jobs"

trap stop_xvfb EXIT
start_xvfb 1280x1024
# The software rasteriser offers OpenGL 4.6 core only when asked to.
export MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460
pin_llvmpipe
driver=$(gl_driver_line "$build")
echo "GL driver: $driver"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
echo "GL and end-to-end tests ran on: $driver"
