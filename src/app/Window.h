#pragma once
// The window the renderer needs, requested before glfwCreateWindow.

struct GLFWwindow;

// A 4.6 core context, and a 24-bit depth buffer without stencil: the G-buffer depth
// (GL_DEPTH_COMPONENT, 24-bit) is blitted into the window every frame, and a depth blit only
// copies between equal depth formats.
void setWindowHints();

// For the programs that draw the real frame without showing it (the benchmark, the pass-image
// tool): initialises GLFW (terminated at exit), opens a hidden 800 x 600 window with the demo's
// hints, makes its context current, loads the GL entry points and enables depth testing as the
// demo does. On failure it writes one line to standard error, starting with `who`, and returns
// nullptr.
GLFWwindow* openHiddenWindow(const char* who);
