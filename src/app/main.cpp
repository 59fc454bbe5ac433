// The demo: one 800 x 600 window, the renderer, and the frame loop until the window closes.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <GLFW/glfw3.h>

#include "app/Callbacks.h"
#include "app/Renderer.h"
#include "app/Window.h"
#include "gpu/gl.h"

namespace {
// Start-up failures are reported on standard output, flushed at once so that a pipe sees them.
int fail(const char* message) {
  std::fputs(message, stdout);
  std::fflush(stdout);
  return -1;
}

void run(GLFWwindow* window) {
  // Destroyed in reverse creation order when this returns or unwinds, with the context
  // still current.
  Renderer renderer;
  while (!glfwWindowShouldClose(window)) {
    renderFrame(renderer);
    glfwSwapBuffers(window);
    glfwPollEvents();
  }
}
}  // namespace

int main() {
  if (!glfwInit()) return fail("GLFW init error\n");
  // Registered first so it runs last at exit, after the function-local statics made later: the
  // marker meshes still delete their GL objects then.
  std::atexit(glfwTerminate);

  setWindowHints();
  GLFWwindow* window =
      glfwCreateWindow(SCREEN_WIDTH, SCREEN_HEIGHT, "Deferred Renderer", nullptr, nullptr);
  if (!window) return fail("GLFW create window error\n");
  glfwMakeContextCurrent(window);
  glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
  glfwSwapInterval(1);
  glfwSetCursorPosCallback(window, mouse_callback);

  if (gladLoadGL(glfwGetProcAddress) == 0) return fail("GLAD load GL error\n");
  glEnable(GL_DEPTH_TEST);

  try {
    run(window);
  } catch (const std::exception& error) {
    // The loader's messages end in a line break of their own; others get one.
    const std::string message = error.what();
    std::fputs(message.c_str(), stderr);
    if (message.empty() || message.back() != '\n') std::fputc('\n', stderr);
    return 1;
  }
  return 0;
}
