# shellcheck shell=bash
# Sourced by scripts/run.sh and scripts/view-model.sh: building the demo and running it from a
# run folder, in a window or headless with a screenshot.
source "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

# build_demo ROOT BUILD TARGET...: the packages, the configuration and the named targets.
build_demo() {
  local root=$1 build=$2
  shift 2
  configure_build
  build_targets "$@"
}

# run_demo ROOT EXE RUN_DIR SHOT SECONDS: the demo started in RUN_DIR (which holds shaders/
# beside ../resources/). On a reachable X display the window opens there and the demo runs
# until it is closed. Without one (or with RUN_HEADLESS=1) it runs on a private Xvfb with
# Mesa's software rasteriser: once it has drawn a few frames and SECONDS more have passed, a
# screenshot of its window is saved as SHOT, the window is asked to close like a desktop's
# close button does, and the demo must exit with status 0. Runs in a subshell of its own, so
# its traps and exits leave the caller's alone; its status is the demo's.
run_demo() (
  set -euo pipefail
  local root=$1 exe=$2 run_dir=$3 shot=$4 seconds=$5
  local py=/usr/bin/python3 x11win="$root/scripts/lib/x11win.py"
  cd "$run_dir"

  if [ "${RUN_HEADLESS:-0}" != 1 ] && display_reachable; then
    local log status
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    set +e
    "$exe" | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -eq 255 ] && grep -qx "GLFW create window error" "$log" &&
       [ -z "${MESA_GL_VERSION_OVERRIDE:-}" ]; then
      echo "run: no OpenGL 4.6 context on $DISPLAY; trying again with Mesa's version override"
      mesa_override
      set +e
      "$exe"
      status=$?
      set -e
    fi
    exit "$status"
  fi

  demo_pid=
  cleanup() {
    if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then kill "$demo_pid"; fi
    stop_xvfb
  }
  trap cleanup EXIT
  gl_display 1024x768 --private
  echo "run: demo on Xvfb $DISPLAY (software rendering, a few frames per second)"
  # Park the pointer outside the 800x600 window: mouse look would otherwise turn the camera.
  "$py" "$x11win" pointer 1000 700

  "$exe" &
  demo_pid=$!
  local win status
  win=$("$py" "$x11win" wait-window --timeout 120) || { echo "run: no window appeared" >&2; exit 1; }
  "$py" "$x11win" wait-picture "$win" --timeout 120 || { echo "run: nothing was drawn" >&2; exit 1; }
  sleep "$seconds"
  "$py" "$x11win" screenshot "$win" "$shot"
  echo "run: screenshot written to $shot"
  "$py" "$x11win" close "$win"
  set +e
  wait "$demo_pid"
  status=$?
  set -e
  demo_pid=
  if [ "$status" -ne 0 ]; then
    echo "run: the demo exited with status $status" >&2
    exit "$status"
  fi
  echo "run: the demo closed cleanly"
)
