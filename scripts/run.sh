#!/usr/bin/env bash
# Builds the demo and runs it from the repository's run/ folder.
#
# usage: scripts/run.sh [SCREENSHOT.png]
#
#   SCREENSHOT.png  where a headless run saves its screenshot (default: $RUN_SCREENSHOT, else
#                   screenshot.png in the repository)
#
# Environment: BUILD_DIR (default build/, relative to the repository root), JOBS (build jobs,
# default nproc), RUN_HEADLESS=1 (headless even on a reachable display), RUN_SECONDS (time
# shown before the screenshot, default 5), RUN_SCREENSHOT.
#
# On a reachable X display the window opens there and the demo runs until it is closed.
# Without one (or with RUN_HEADLESS=1) the demo runs on a private Xvfb with Mesa's
# software rasteriser: once it has drawn a few frames, a screenshot of its window is saved,
# the window is asked to close like a desktop's close button does, and the demo must exit with
# status 0.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"
source "$root/scripts/lib/demo-run.sh"

shot=${1:-${RUN_SCREENSHOT:-$root/screenshot.png}}
case $shot in /*) ;; *) shot=$PWD/$shot ;; esac

build_demo "$root" "$build" deferred_renderer
mkdir -p "$root/run"
run_demo "$root" "$build/deferred_renderer" "$root/run" "$shot" "${RUN_SECONDS:-5}"
