#include "app/Callbacks.h"

#include <glm/glm.hpp>

#include "gpu/gl.h"
#include "view/Camera.h"

bool firstMouse = true;
float lastX = 0.0f;
float lastY = 0.0f;

void mouse_callback(GLFWwindow*, double x, double y) {
  if (firstMouse) {
    lastX = static_cast<float>(x);
    lastY = static_cast<float>(y);
    firstMouse = false;
  }
  // Window y grows downwards; moving the cursor up must pitch up.
  const glm::vec2 offset(static_cast<float>(x - static_cast<double>(lastX)),
                         static_cast<float>(static_cast<double>(lastY) - y));
  lastX = static_cast<float>(x);
  lastY = static_cast<float>(y);
  Camera::current()->rotate(offset);
}

void framebuffer_size_callback(GLFWwindow*, int width, int height) {
  glViewport(0, 0, width, height);
}
