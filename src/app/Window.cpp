/*
 * Brings GLFW from initialisation to a hidden window with a current, loaded GL context, stopping
 * with a message and nullptr at the first step that fails.
 */
#include "app/Window.h"

#include <cstdio>
#include <cstdlib>

#include <GLFW/glfw3.h>

#include "app/Renderer.h"
#include "gpu/gl.h"

void setWindowHints() {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 6);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
}

GLFWwindow* openHiddenWindow(const char* who) {
  if (!glfwInit()) {
    std::fprintf(stderr, "%s: GLFW init failed (no display?)\n", who);
    return nullptr;
  }
  // Registered before the window exists, so the failure returns below are cleaned up at exit too.
  std::atexit(glfwTerminate);
  setWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(SCREEN_WIDTH, SCREEN_HEIGHT, who, nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr,
                 "%s: no OpenGL 4.6 core context (on llvmpipe run with "
                 "MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460)\n",
                 who);
    return nullptr;
  }
  // The loader looks entry points up through the current context, so this must come before
  // gladLoadGL.
  glfwMakeContextCurrent(window);
  if (gladLoadGL(glfwGetProcAddress) == 0) {
    std::fprintf(stderr, "%s: GL entry points could not be loaded\n", who);
    return nullptr;
  }
  glEnable(GL_DEPTH_TEST);
  return window;
}
