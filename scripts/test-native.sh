#!/usr/bin/env bash
# Runs the GL tests (ctest label "gl") on the machine's own OpenGL driver, without the llvmpipe pin.
#
# usage: scripts/test-native.sh
#
# Environment: BUILD_DIR (default build/, relative to the repository root; built already, e.g.
# by scripts/test.sh), JOBS (test jobs, default nproc); the driver is the one the environment
# selects (e.g. GALLIUM_DRIVER=softpipe).
#
# On a GPU workstation that is its GPU driver. The value and GL-error checks must pass on any
# driver; the pass images are still compared and their differences reported (images in
# BUILD_DIR/tests/pass_image_failures/DRIVER/), but a difference does not fail the run, since
# the references and their tolerances are llvmpipe's. The tests run on the X display if one is
# reachable (a GPU driver needs the real one), else on a private Xvfb. Mesa's version override
# is kept where the environment sets one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"
[ $# -eq 0 ] || usage_error

"$root/scripts/install-deps.sh"
failures=$build/tests/pass_image_failures
stamp=$(mktemp)
at_exit 'rm -f "$stamp"'
gl_display 1280x1024 --keep
unset EXPECT_GL_RENDERER
export PASS_IMAGES_REPORT_ONLY=1
show_driver
status=0
ctest --test-dir "$build" --output-on-failure -j "$JOBS" -L '^gl$' || status=$?
found=0
while IFS= read -r -d '' report; do
  echo
  cat "$report"
  found=1
done < <(find "$failures" -name differences.txt -newer "$stamp" -print0 2>/dev/null)
[ "$found" = 1 ] || echo "The pass images match their references on this driver."
echo "GL tests ran on: $driver"
exit "$status"
