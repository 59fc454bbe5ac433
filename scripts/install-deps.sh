#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the renderer need.
#
# usage: scripts/install-deps.sh
#
# When every one is already installed it does nothing (no network), so the other scripts call
# it on every run. Otherwise it runs apt-get, through sudo when not root.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/preamble.sh"
[ $# -eq 0 ] || usage_error

packages=(
  # toolchain and libraries
  build-essential cmake pkg-config
  libglfw3-dev libglm-dev libtinyobjloader-dev libstb-dev python3-glad
  libgtest-dev libgmock-dev libbenchmark-dev
  # OpenGL through Mesa (llvmpipe when there is no GPU)
  libgl1-mesa-dri libgl1-mesa-dev libegl-dev
  # a second GL implementation for the GL tests: zink over the lavapipe Vulkan driver
  mesa-vulkan-drivers
  # a virtual X display and the tools the scripts and end-to-end tests drive it with
  xvfb xauth x11-apps x11-utils imagemagick xdotool apitrace python3 python3-xlib
  # the scale sweep's plot; the font of the labels on scripts/view-model.sh's sheet
  gnuplot-nox fonts-dejavu-core
  # fuzzing and sanitizer builds, formatting, static checks
  clang libclang-rt-14-dev clang-format clang-tidy
  # the Khronos reference compiler the stage files are checked with
  glslang-tools
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
