#!/usr/bin/env bash
# Redraws the pass images of the demo's first frame and the README's pictures of users' models.
#
# usage: scripts/pass-images.sh
#
# Environment: BUILD_DIR (default build/, relative to the repository root), JOBS (build jobs,
# default nproc).
#
# It writes the references the GL test compares with (tests/pass_images/, with legend.txt), the
# rows the README shows (docs/passes/), the README's picture of a model as users bring them
# (docs/showcase.png: the asset generator's showcase, positions only, open and single-sided
# surfaces, in the blob's place), and the picture scripts/view-model.sh draws of a model
# authored at another scale (docs/own-model.png: the asset generator's vase, 320 mm tall,
# textured, two materials) and its sheet of a model authored Z-up with its front to -y
# (docs/own-model-sheet.png: the asset generator's robot).
#
# Run by hand only, never by a test or CI: new references are a change to review like any other
# (look at the images and `git diff --stat` before committing them). They are drawn on Mesa's
# llvmpipe in a private Xvfb, whatever GPU the machine has, since the test's tolerances were
# measured against llvmpipe and zink.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"
[ $# -eq 0 ] || usage_error

configure_build
build_targets pass_images asset_generator deferred_renderer stage_model shaders

gl_display 1280x1024 --private
pin_llvmpipe

refs=$root/tests/pass_images
# Images the tool no longer makes must not linger as references.
rm -f "$refs"/*.png "$refs"/legend.txt
"$build/tools/pass_images/pass_images" "$refs"

docs=$root/docs/passes
mkdir -p "$docs"
rm -f "$docs"/*.png
# row NAME TILE_SIZE IMAGE...: the images side by side on a dark grey ground, without the
# timestamps ImageMagick would otherwise write into every file.
row() {
  local name=$1 size=$2
  shift 2
  local files=()
  for image in "$@"; do files+=("$refs/$image.png"); done
  montage "${files[@]}" -tile "$#x1" -geometry "$size+2+2" -background '#404040' -strip \
    -define png:exclude-chunks=date,time "$docs/$name.png"
}
row gbuffer 200x150 gbuffer_position gbuffer_normal gbuffer_diffuse gbuffer_power \
  gbuffer_ambient gbuffer_highlight
row occlusion 400x300 occlusion_raw occlusion_blurred
row sun_cascades 200x200 sun_cascade_0 sun_cascade_1 sun_cascade_2 sun_cascade_3
for light in 0 1; do
  row "light_cube_$light" 125x125 "light_cube_${light}_"{px,nx,py,ny,pz,nz}
done
row picture 400x300 lit final

showcase=$build/showcase
rm -rf "$showcase"
mkdir -p "$showcase"
"$build/tools/asset_generator" --showcase "$showcase"
"$build/tools/pass_images/pass_images" "$showcase/passes" "$showcase/showcase.obj"
convert "$showcase/passes/final.png" -strip -define png:exclude-chunks=date,time \
  "$root/docs/showcase.png"

vase=$build/vase
rm -rf "$vase"
"$build/tools/asset_generator" --vase "$vase"
RUN_HEADLESS=1 VIEW_MODEL_PREBUILT=1 BUILD_DIR=$build "$root/scripts/view-model.sh" \
  "$vase/vase.obj" "$vase/own-model.png"
convert "$vase/own-model.png" -strip -define png:exclude-chunks=date,time "$root/docs/own-model.png"

robot=$build/robot
rm -rf "$robot"
"$build/tools/asset_generator" --robot "$robot"
RUN_HEADLESS=1 VIEW_MODEL_PREBUILT=1 BUILD_DIR=$build "$root/scripts/view-model.sh" --up +z \
  --sheet "$robot/robot.obj" "$root/docs/own-model-sheet.png"

git -C "$root" status --short -- tests/pass_images docs/passes docs/showcase.png docs/own-model.png \
  docs/own-model-sheet.png
