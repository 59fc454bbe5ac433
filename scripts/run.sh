#!/usr/bin/env bash
# Builds the demo and runs it from the repository's run/ folder.
#
#   scripts/run.sh [SCREENSHOT.png]
#
# On a reachable X display the window opens there and the demo runs until it is closed.
# Without one (or with RUN_HEADLESS=1) the demo runs on a private Xvfb with Mesa's
# software rasteriser: once it has drawn a few frames, a screenshot of its window is saved
# (default: screenshot.png in the repository, or $RUN_SCREENSHOT), the window is asked to
# close like a desktop's close button does, and the demo must exit with status 0.
# BUILD_DIR (default build/) and RUN_SECONDS (time shown before the screenshot, default 5)
# can be set in the environment.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
shot=${1:-${RUN_SCREENSHOT:-$root/screenshot.png}}
case $shot in /*) ;; *) shot=$PWD/$shot ;; esac
source "$root/scripts/demo-run.sh"

build_demo "$root" "$build" deferred_renderer
mkdir -p "$root/run"
run_demo "$root" "$build/deferred_renderer" "$root/run" "$shot" "${RUN_SECONDS:-5}"
