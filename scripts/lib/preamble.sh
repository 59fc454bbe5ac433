# shellcheck shell=bash
# Sourced first by every entry point in scripts/: the repository root, the build folder, the job
# count, the X display and the OpenGL settings, the same way in each script.
#
#   root    the repository
#   build   BUILD_DIR (default build/), taken from the root when relative; build_folder
#           chooses another default or a folder given on the command line
#   JOBS    build and test jobs (default: nproc), for small machines
#
# --help or -h among the arguments prints the entry point's opening comment (its usage, options
# and environment) and exits.

# help_text: that comment, without its comment marks.
help_text() {
  sed -n '2,/^[^#]/{/^#/!d;/^# shellcheck/d;s/^# \{0,1\}//;p}' "$0"
}

# usage_error: the usage lines (up to the next blank line) on standard error, status 2.
usage_error() {
  help_text | sed -n '/^usage:/,/^$/{/^$/!p}' >&2
  exit 2
}

for arg in "$@"; do
  case $arg in
    -h | --help)
      help_text
      exit 0
      ;;
  esac
done
unset arg
# Sourced once: demo-run.sh brings it too.
[ "${preamble_sourced:-}" = 1 ] && return 0
preamble_sourced=1

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
JOBS=${JOBS:-$(nproc)}
source "$root/scripts/lib/xvfb.sh"
source "$root/scripts/lib/gl-driver.sh"

# build_folder DIR: the build folder, from the root when relative.
build_folder() {
  build=$1
  case $build in /*) ;; *) build=$root/$build ;; esac
}
build_folder "${BUILD_DIR:-build}"

# at_exit COMMAND: run when the script ends, before a private Xvfb is stopped.
exit_commands=()
at_exit() { exit_commands+=("$1"); }
run_at_exit() {
  local command
  for command in "${exit_commands[@]}"; do eval "$command"; done
  stop_xvfb
}
trap run_at_exit EXIT

# configure_build [CMAKE_ARGS...]: the packages, then the build folder configured.
configure_build() {
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" "$@"
}

# build_targets [TARGET...]: the named targets (none: all) with JOBS jobs.
build_targets() {
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$build" -j "$JOBS" "${targets[@]}"
}

# mesa_override [--keep]: Mesa's drivers announce OpenGL 4.6 (and GLSL 4.60) only when asked;
# other vendors' drivers ignore these. --keep leaves values the environment set.
mesa_override() {
  if [ "${1:-}" = --keep ]; then
    export MESA_GL_VERSION_OVERRIDE=${MESA_GL_VERSION_OVERRIDE:-4.6}
    export MESA_GLSL_VERSION_OVERRIDE=${MESA_GLSL_VERSION_OVERRIDE:-460}
  else
    export MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460
  fi
}

# gl_display SIZE [--private] [--keep]: a display for the GL programs (the reachable one, else, or
# always with --private, a private Xvfb of SIZE that ends with the script) and Mesa's override
# (--keep as for mesa_override).
gl_display() {
  local size=$1 private=0 keep=() arg
  shift
  for arg in "$@"; do
    case $arg in
      --private) private=1 ;;
      --keep) keep=(--keep) ;;
    esac
  done
  if [ "$private" = 1 ] || ! display_reachable; then start_xvfb "$size"; fi
  mesa_override "${keep[@]}"
}

# measuring_display: the display and threads of the timed runs: llvmpipe with two threads
# unless LP_NUM_THREADS says otherwise, so that figures from different machines compare.
measuring_display() {
  gl_display 1024x768
  export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
}

# show_driver: prints and keeps in `driver` the GL driver a context gets here.
show_driver() {
  driver=$(gl_driver_line "$build")
  echo "GL driver: $driver"
}
