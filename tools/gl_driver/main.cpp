// gl_driver: opens the same hidden window as the benchmark and prints the OpenGL driver it got
// ("GL_RENDERER | GL_VERSION"), so that a script can say which driver its tests ran on. In a run
// pinned to one driver (EXPECT_GL_RENDERER) it fails on any other, as the GL tests do.
#include <cstdio>
#include <string>

#include "app/Window.h"
#include "gpu/gl.h"
#include "support/GlDriver.h"

int main() {
  if (!openHiddenWindow("gl_driver")) return 1;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  std::printf("%s | %s\n", glRenderer().c_str(), version ? version : "");
  const std::string mismatch = pinnedDriverMismatch();
  if (mismatch.empty()) return 0;
  std::fprintf(stderr, "gl_driver: %s\n", mismatch.c_str());
  return 1;
}
