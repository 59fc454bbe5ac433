#pragma once
// The two window callbacks. They run inside glfwPollEvents on the GL thread.
struct GLFWwindow;

// Mouse-look state: whether a cursor event has been seen, and the previous cursor position.
extern bool firstMouse;
extern float lastX;
extern float lastY;

// Turns the current camera by the cursor's motion since the previous event, in screen units
// (right and up positive); the camera applies its own sensitivity. The first event turns by 0.
void mouse_callback(GLFWwindow* window, double x, double y);

// Only sets the viewport: the render targets and the projection keep their 800 x 600, and the
// passes that set their own viewport ignore it.
void framebuffer_size_callback(GLFWwindow* window, int width, int height);
