#pragma once
// One hidden 800 x 600 GLFW window with a 4.6 core context per test process, shared by all
// GL tests. GL tests derive their fixture from GLTest.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/gl.h"

struct GLFWwindow;

class GLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();  // creates the context once; later suites reuse it
  void SetUp() override;         // fails clearly when no context can be had
  static GLFWwindow* window();
};

// Reads back `w` x `h` RGBA float pixels of the bound read framebuffer's read buffer.
std::vector<float> readPixels(int x, int y, int w, int h, unsigned format = GL_RGBA);

// Builds and links a program from GLSL source strings (not files); returns its name.
unsigned buildProgram(const std::string& vertex, const std::string& fragment,
                      const std::string& geometry = "");
