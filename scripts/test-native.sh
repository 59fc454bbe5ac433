#!/usr/bin/env bash
# Runs the GL tests (ctest label "gl") on the machine's own OpenGL driver, as the environment
# selects it, without the llvmpipe pin of scripts/test.sh: on a GPU workstation, its GPU driver.
# The value and GL-error checks must pass on any driver; the pass images are still compared and
# their differences reported (images in BUILD_DIR/tests/pass_image_failures/DRIVER/), but a
# difference does not fail the run, since the references and their tolerances are llvmpipe's.
#
#   scripts/test-native.sh [BUILD_DIR]
#
# BUILD_DIR (default build/) must already be built, e.g. by scripts/test.sh. The tests run on
# the X display if one is reachable (a GPU driver needs the real one), else on a private Xvfb.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
source "$root/scripts/xvfb.sh"
source "$root/scripts/gl-driver.sh"

"$root/scripts/install-deps.sh"
failures=$build/tests/pass_image_failures
stamp=$(mktemp)
cleanup() {
  stop_xvfb
  rm -f "$stamp"
}
trap cleanup EXIT
display_reachable || start_xvfb 1280x1024
# Mesa's drivers announce OpenGL 4.6 only when asked; other vendors' drivers ignore these.
export MESA_GL_VERSION_OVERRIDE=${MESA_GL_VERSION_OVERRIDE:-4.6}
export MESA_GLSL_VERSION_OVERRIDE=${MESA_GLSL_VERSION_OVERRIDE:-460}
unset EXPECT_GL_RENDERER
export PASS_IMAGES_REPORT_ONLY=1
driver=$(gl_driver_line "$build")
echo "GL driver: $driver"
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L '^gl$' || status=$?
found=0
while IFS= read -r -d '' report; do
  echo
  cat "$report"
  found=1
done < <(find "$failures" -name differences.txt -newer "$stamp" -print0 2>/dev/null)
[ "$found" = 1 ] || echo "The pass images match their references on this driver."
echo "GL tests ran on: $driver"
exit "$status"
