#!/usr/bin/env bash
# Shows your own OBJ in the real demo, in the blob's place, without touching the checkout.
#
# usage: scripts/view-model.sh [--up AXIS] [--front AXIS] [--turn DEGREES] [--sheet]
#                              MODEL.obj [PICTURE.png]
#
#   --up AXIS       the model's axis that is up: +x -x +y -y +z -z (default +y)
#   --front AXIS    the model's axis its front faces, perpendicular to up (default +z; -y when
#                   up is +z or -z): that side faces the camera
#   --turn DEGREES  turn it further about up, counter-clockwise seen from above (90: its right
#                   side to the camera)
#   --sheet         headless: the front, right side, back and left side in one labelled picture
#   PICTURE.png     where a headless run saves its screenshot or the sheet (default:
#                   $RUN_SCREENSHOT, else screenshot.png in the repository, as scripts/run.sh's)
#
# Environment: BUILD_DIR (default build/, relative to the repository root), JOBS (build jobs,
# default nproc), RUN_HEADLESS=1, RUN_SECONDS (default 5, 1 for each view of a sheet) and
# RUN_SCREENSHOT, as for scripts/run.sh.
#
# The model is turned so that its up axis is the scene's up and its front faces the camera,
# scaled uniformly and moved so that its bounding box stands on the floor where the blob's
# does: as tall as the blob's, or smaller where its footprint would leave the floor or its box
# reach the camera's near plane. Its MTL libraries are read relative to the model's folder, the
# textures they name from there or from a textures/ folder beside it; a missing one gives a
# warning and the demo's own fallback (default grey, white). A staging folder (removed at the
# end) holds the demo's shaders and resources with a fitted copy of the model, its libraries
# and textures in the blob's place, and the demo runs there as scripts/run.sh runs it: in a
# window on a reachable X display, else headless, saving a screenshot. --sheet runs it headless
# four times, turned 90 degrees further each time, and saves the four views as one picture. A
# model that can't be shown ends it with one line on standard error and status 1 before the
# demo starts.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/demo-run.sh"

facing=()
sheet=0
paths=()
while [ $# -gt 0 ]; do
  case $1 in
    --up | --front | --turn)
      [ $# -ge 2 ] || usage_error
      facing+=("$1" "$2")
      shift 2
      ;;
    --sheet)
      sheet=1
      shift
      ;;
    --)
      shift
      paths+=("$@")
      break
      ;;
    -?*) usage_error ;;
    *)
      paths+=("$1")
      shift
      ;;
  esac
done
[ ${#paths[@]} -ge 1 ] && [ ${#paths[@]} -le 2 ] || usage_error
model=${paths[0]}
shot=${paths[1]:-${RUN_SCREENSHOT:-$root/screenshot.png}}
case $shot in /*) ;; *) shot=$PWD/$shot ;; esac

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
at_exit 'rm -rf "$stage"'

# stage_view DIR EXTRA_TURN: the model staged into DIR with the demo's shaders beside it.
stage_view() {
  "$build/tools/stage_model/stage_model" "${facing[@]}" --turn "$2" "$model" "$1"
  cp -r "$build/shaders" "$1/run/shaders"
}

if [ "$sheet" != 1 ]; then
  stage_view "$stage/view" 0
  run_demo "$root" "$build/deferred_renderer" "$stage/view/run" "$shot" "${RUN_SECONDS:-5}"
  exit
fi

labels=("front" "right side" "back" "left side")
montage_args=()
for view in 0 1 2 3; do
  if [ "$view" = 0 ]; then
    stage_view "$stage/view0" 0
  # The same model turned further: its warnings and the staging line were given already.
  elif ! out=$(stage_view "$stage/view$view" $((90 * view)) 2>&1); then
    echo "$out" >&2
    exit 1
  fi
  RUN_HEADLESS=1 run_demo "$root" "$build/deferred_renderer" "$stage/view$view/run" \
    "$stage/view$view.png" "${RUN_SECONDS:-1}" >/dev/null
  montage_args+=(-label "${labels[$view]}" "$stage/view$view.png")
done
montage -font DejaVu-Sans -pointsize 20 -fill white -background '#404040' "${montage_args[@]}" \
  -tile 2x2 -geometry 400x300+4+4 -depth 8 -strip -define png:exclude-chunks=date,time "$shot"
echo "view-model: sheet of four sides written to $shot"
