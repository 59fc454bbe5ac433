#!/usr/bin/env bash
# Runs the GL tests (ctest label "gl", the pass-image comparison among them) a second time on
# another OpenGL implementation: Mesa's zink, OpenGL on Vulkan, over the lavapipe software
# Vulkan driver. Zink cannot present into an Xvfb window, so only tests that read their
# results back run here; the end-to-end tests stay on llvmpipe.
#
#   scripts/test-zink.sh [BUILD_DIR]
#
# BUILD_DIR (default build/) must already be built, e.g. by scripts/test.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
source "$root/scripts/xvfb.sh"
source "$root/scripts/gl-driver.sh"

"$root/scripts/install-deps.sh"
# Zink wants a runtime folder of its own; a private one keeps runs apart.
runtime=$(mktemp -d)
chmod 700 "$runtime"
cleanup() {
  stop_xvfb
  rm -rf "$runtime"
}
trap cleanup EXIT
display_reachable || start_xvfb 1280x1024
pin_mesa_driver zink "zink (llvmpipe"  # the GL tests fail on any other driver
export XDG_RUNTIME_DIR=$runtime
# Lavapipe only, even where a GPU's Vulkan driver is installed too: the pass-image tolerances
# were measured on it.
lavapipe=(/usr/share/vulkan/icd.d/lvp_icd.*.json)
[ -e "${lavapipe[0]}" ] && export VK_ICD_FILENAMES=${lavapipe[0]}
export MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460
driver=$(gl_driver_line "$build")
echo "GL driver: $driver"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L '^gl$'
