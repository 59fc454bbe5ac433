#include "support/GlDriver.h"

#include <cstdlib>

#include "gpu/gl.h"

std::string glRenderer() {
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer ? renderer : "";
}

std::string pinnedDriverMismatch() {
  const char* wanted = std::getenv("EXPECT_GL_RENDERER");
  const std::string renderer = glRenderer();
  if (!wanted || renderer.rfind(wanted, 0) == 0) return "";
  return "GL_RENDERER is \"" + renderer + "\", expected \"" + wanted + "...\"";
}
