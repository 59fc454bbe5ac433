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

// glGetIntegerv of one value.
int getInt(unsigned name);

// Number of primitives that `draw` sends down the pipeline (GL_PRIMITIVES_GENERATED).
template <typename Draw>
unsigned primitivesOf(Draw draw) {
  GLuint query = 0, count = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_PRIMITIVES_GENERATED, query);
  draw();
  glEndQuery(GL_PRIMITIVES_GENERATED);
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
  glDeleteQueries(1, &query);
  return count;
}

// Reads back `w` x `h` RGBA float pixels of the bound read framebuffer's read buffer.
std::vector<float> readPixels(int x, int y, int w, int h, unsigned format = GL_RGBA);

// Writes `bytes` to a file named `name` in a directory of this test process's own, so test
// processes that ctest runs side by side never truncate each other's files; returns its path.
std::string writeTempFile(const std::string& name, const std::string& bytes);

// Builds and links a program from GLSL source strings (not files); returns its name.
unsigned buildProgram(const std::string& vertex, const std::string& fragment,
                      const std::string& geometry = "");
