#pragma once
// The window the renderer needs, requested before glfwCreateWindow.

// A 4.6 core context, and a 24-bit depth buffer without stencil: the G-buffer depth
// (GL_DEPTH_COMPONENT, 24-bit) is blitted into the window every frame, and a depth blit only
// copies between equal depth formats.
void setWindowHints();
