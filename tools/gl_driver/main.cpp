// gl_driver: opens the same hidden window as the benchmark and prints the OpenGL driver it got
// ("GL_RENDERER | GL_VERSION"), so that a script can say which driver its tests ran on. With
// EXPECT_GL_RENDERER set it fails unless GL_RENDERER starts with that text, as the GL tests do.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Window.h"
#include "gpu/gl.h"

int main() {
  if (!openHiddenWindow("gl_driver")) return 1;
  const auto text = [](GLenum name) {
    const char* value = reinterpret_cast<const char*>(glGetString(name));
    return value ? value : "";
  };
  const char* renderer = text(GL_RENDERER);
  std::printf("%s | %s\n", renderer, text(GL_VERSION));
  const char* wanted = std::getenv("EXPECT_GL_RENDERER");
  if (wanted && std::strncmp(renderer, wanted, std::strlen(wanted)) != 0) {
    std::fprintf(stderr, "gl_driver: GL_RENDERER is \"%s\", expected \"%s...\"\n", renderer,
                 wanted);
    return 1;
  }
  return 0;
}
