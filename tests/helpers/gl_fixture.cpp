/*
 * Keeps one hidden GL window and context for the whole test process, and gives tests helpers for
 * shaders, pixel readback and temporary files. The suite set-up leaves its outcome in g_window,
 * and the set-up of each test fails on a null one. The GL helpers act on the current context, so
 * they need that set-up first. Compile and link errors become non-fatal test failures, and the
 * caller still gets a program name.
 */
#include "gl_fixture.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <GLFW/glfw3.h>

#include "support/GlDriver.h"

namespace {
GLFWwindow* g_window = nullptr;
bool g_tried = false;

GLuint compile(GLenum type, const std::string& source) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    ADD_FAILURE() << "test shader failed to compile:\n" << log;
  }
  return shader;
}
}  // namespace

void GLTest::SetUpTestSuite() {
  if (g_tried) return;
  // Set before the first step that can fail, so a failed attempt is not repeated by later suites.
  g_tried = true;
  // The program's stage files are found as "shaders/..." and "../resources/..." from here.
  if (chdir(RUN_DIR) != 0) std::fprintf(stderr, "cannot enter %s\n", RUN_DIR);
  if (!glfwInit()) return;
  // Also destroys the window, which stays open until the process exits.
  std::atexit(glfwTerminate);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 6);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  // Lets a test hear the driver's own reports through a debug callback; without a callback
  // installed it changes nothing for the others.
  glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, GLFW_TRUE);
  g_window = glfwCreateWindow(800, 600, "gl test", nullptr, nullptr);
  if (!g_window) return;
  glfwMakeContextCurrent(g_window);
  if (!gladLoadGL(glfwGetProcAddress)) {
    glfwDestroyWindow(g_window);
    // Without loaded GL functions the context is useless; null makes SetUp fail instead of letting
    // a test call them.
    g_window = nullptr;
    return;
  }
  glEnable(GL_DEPTH_TEST);
}

void GLTest::SetUp() {
  ASSERT_NE(g_window, nullptr)
      << "no OpenGL 4.6 core context: run under a display (Xvfb) with "
         "MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460 on llvmpipe";
  const std::string mismatch = pinnedDriverMismatch();
  ASSERT_TRUE(mismatch.empty()) << mismatch;
}

GLFWwindow* GLTest::window() {
  return g_window;
}

int getInt(unsigned name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

std::vector<float> readPixels(int x, int y, int w, int h, unsigned format) {
  // Formats other than GL_RED and GL_RGB count as four channels: 2 x 2 pixels give 12 floats for
  // GL_RGB, 16 for GL_RGBA.
  int channels = format == GL_RED ? 1 : format == GL_RGB ? 3 : 4;
  std::vector<float> pixels(static_cast<size_t>(w) * h * channels);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, format, GL_FLOAT, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return pixels;
}

std::string writeTempFile(const std::string& name, const std::string& bytes) {
  static const std::string dir =
      ::testing::TempDir() + "renderer_tests_" + std::to_string(getpid()) + "/";
  // True only when the directory was created by this call, so its removal is registered once.
  if (std::filesystem::create_directories(dir))
    std::atexit([] { std::filesystem::remove_all(dir); });
  const std::string path = dir + name;
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

unsigned buildProgram(const std::string& vertex, const std::string& fragment,
                      const std::string& geometry) {
  GLuint program = glCreateProgram();
  GLuint stages[3] = {compile(GL_VERTEX_SHADER, vertex), compile(GL_FRAGMENT_SHADER, fragment),
                      geometry.empty() ? 0u : compile(GL_GEOMETRY_SHADER, geometry)};
  for (GLuint s : stages)
    if (s) glAttachShader(program, s);
  glLinkProgram(program);
  // Attached shaders are only marked here and live until the program lets go of them.
  for (GLuint s : stages)
    if (s) glDeleteShader(s);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    ADD_FAILURE() << "test program failed to link:\n" << log;
  }
  glUseProgram(program);
  return program;
}
