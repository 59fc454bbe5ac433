# shellcheck shell=bash
# Sourced by preamble.sh, for the scripts whose verdict must not depend on the machine's OpenGL
# driver.
# pin_llvmpipe selects Mesa's llvmpipe, the software rasteriser the pass-image references were
# drawn on, over whatever the environment or the machine would pick, and makes the GL tests (and
# gl_driver) fail on any other driver; gl_driver_line prints the driver a context gets.

pin_llvmpipe() {
  pin_mesa_driver llvmpipe llvmpipe
}

# pin_mesa_driver GALLIUM_DRIVER RENDERER_PREFIX: one of Mesa's software-path drivers, and the
# start of the GL_RENDERER it must report.
pin_mesa_driver() {
  # glvnd picks a vendor library per X screen (a GPU's, e.g. NVIDIA's, on a workstation); a
  # forced vendor for a screen would win over the name, so those go.
  local var
  for var in $(compgen -v __GLX_FORCE_VENDOR_LIBRARY_); do unset "$var"; done
  export __GLX_VENDOR_LIBRARY_NAME=mesa
  local egl=/usr/share/glvnd/egl_vendor.d/50_mesa.json
  if [ -e "$egl" ]; then export __EGL_VENDOR_LIBRARY_FILENAMES=$egl; fi
  # Within Mesa: the software path even where a GPU's DRI driver would load, the driver on it,
  # and nothing that swaps the driver (the loader override picks zink even on that path).
  export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=$1
  unset MESA_LOADER_DRIVER_OVERRIDE LIBGL_DRIVERS_PATH LIBGL_ALWAYS_INDIRECT DRI_PRIME
  export EXPECT_GL_RENDERER=$2
}

# gl_driver_line BUILD_DIR: "GL_RENDERER | GL_VERSION" of a hidden window on $DISPLAY, with the
# current environment; fails (with the reason on standard error) when EXPECT_GL_RENDERER is set
# and the driver is another one.
gl_driver_line() {
  # In a sanitizer build the driver's own blocks would count as leaks once glfwTerminate has
  # unloaded it; the tests check leaks with the driver kept loaded, this one-line probe not.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "$1/tools/gl_driver/gl_driver"
}
