#!/usr/bin/env bash
# Shows your own OBJ in the real demo, in the blob's place, without touching the checkout.
#
#   scripts/view-model.sh path/to/model.obj [SCREENSHOT.png]
#
# The model is scaled uniformly and moved so that its bounding box stands on the floor where
# the blob's does, as tall as the blob's, whatever units it was authored in. Its MTL libraries
# and the textures they name are read relative to the model's folder. A staging folder (removed
# at the end) holds the demo's shaders and resources with a fitted copy of the model, its
# libraries and textures in the blob's place, and the demo runs there as scripts/run.sh runs it:
# in a window on a reachable X display, else headless, saving a screenshot (default:
# screenshot.png in the current folder, or $RUN_SCREENSHOT). A model that can't be shown (no
# file, not an OBJ, no positions or zero height, a missing library or texture) ends it with one
# line on standard error and status 1 before the demo starts.
# BUILD_DIR (default build/), RUN_SECONDS (default 5) and RUN_HEADLESS as for scripts/run.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 path/to/model.obj [SCREENSHOT.png]" >&2
  exit 2
fi
model=$1
shot=${2:-${RUN_SCREENSHOT:-screenshot.png}}
case $shot in /*) ;; *) shot=$PWD/$shot ;; esac
build=${BUILD_DIR:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
source "$root/scripts/lib/demo-run.sh"

if [ ! -e "$model" ]; then
  echo "view-model: $model: no such file" >&2
  exit 1
fi
# VIEW_MODEL_PREBUILT=1: the targets are built already (the script's own test).
if [ "${VIEW_MODEL_PREBUILT:-0}" != 1 ]; then
  build_demo "$root" "$build" deferred_renderer stage_model shaders
fi

# No ':' in the folder: the OBJ loader reads it as a list of folders.
stage=$(TMPDIR=/tmp mktemp -d /tmp/view-model.XXXXXX)
trap 'rm -rf "$stage"' EXIT
"$build/tools/stage_model/stage_model" "$model" "$stage"
cp -r "$build/shaders" "$stage/run/shaders"
run_demo "$root" "$build/deferred_renderer" "$stage/run" "$shot" "${RUN_SECONDS:-5}"
