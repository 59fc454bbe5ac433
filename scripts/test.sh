#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit, GL, end-to-end) with ctest.
#
# usage: scripts/test.sh [BUILD_DIR] [CMAKE_ARGS...]
#   e.g. scripts/test.sh build-asan -DRENDERER_SANITIZE=ON
#
#   BUILD_DIR    the build folder, as the environment's BUILD_DIR (default build/)
#   CMAKE_ARGS   passed to the configure step (the arguments from the first that starts with -)
#
# Environment: BUILD_DIR (default build/, relative to the repository root), JOBS (build and
# test jobs, default nproc).
#
# Every GL test and every run of the demo gets Mesa's llvmpipe, the software rasteriser the
# pass-image references were drawn on, whatever driver the machine or the environment would
# pick (scripts/lib/gl-driver.sh), so the verdict is the same on every machine; a test that gets
# another driver fails. The GL tests run on a private Xvfb, not on the desktop's display; the
# end-to-end tests start X servers of their own. scripts/test-native.sh runs the GL tests on
# the machine's own driver instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"

if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  build_folder "$1"
  shift
fi

configure_build "$@"
build_targets

gl_display 1280x1024 --private
pin_llvmpipe
show_driver
ctest --test-dir "$build" --output-on-failure -j "$JOBS"
echo "GL and end-to-end tests ran on: $driver"
