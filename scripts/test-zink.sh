#!/usr/bin/env bash
# Runs the GL tests (ctest label "gl") again on Mesa's zink, OpenGL on Vulkan, over lavapipe.
#
# usage: scripts/test-zink.sh
#
# Environment: BUILD_DIR (default build/, relative to the repository root; built already, e.g.
# by scripts/test.sh), JOBS (test jobs, default nproc).
#
# The pass-image comparison is among the GL tests, so the references are checked on a second
# OpenGL implementation: zink over the lavapipe software Vulkan driver. Zink cannot present
# into an Xvfb window, so only tests that read their results back run here; the end-to-end
# tests stay on llvmpipe.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"
[ $# -eq 0 ] || usage_error

"$root/scripts/install-deps.sh"
# Zink wants a runtime folder of its own; a private one keeps runs apart.
runtime=$(mktemp -d)
chmod 700 "$runtime"
at_exit 'rm -rf "$runtime"'
gl_display 1280x1024
pin_mesa_driver zink "zink (llvmpipe"  # the GL tests fail on any other driver
export XDG_RUNTIME_DIR=$runtime
# Lavapipe only, even where a GPU's Vulkan driver is installed too: the pass-image tolerances
# were measured on it.
lavapipe=(/usr/share/vulkan/icd.d/lvp_icd.*.json)
[ -e "${lavapipe[0]}" ] && export VK_ICD_FILENAMES=${lavapipe[0]}
show_driver
ctest --test-dir "$build" --output-on-failure -j "$JOBS" -L '^gl$'
