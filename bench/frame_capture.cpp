// Frame capture for before/after comparisons: builds the real renderer in a hidden 800 x 600
// window, draws the real frame and writes what it read back.
//
//   frame_capture OUT_DIR [--lights N] [--model OBJ] [--run-dir DIR]
//
// Writes, for the camera still and then turned as mouse look turns it:
//   OUT_DIR/VIEW.ppm       the window's back buffer after the frame, top row first
//   OUT_DIR/VIEW.targets   one line per render target: its name, size in bytes and a 64-bit
//                          FNV-1a digest of its texels as the driver returns them
// Two builds' outputs are compared by scripts/compare-frames.sh. The tool only uses the
// renderer's public frame interface, so the script can build it against an older tree too.
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/DemoScene.h"
#include "app/Renderer.h"
#include "app/SceneLights.h"
#include "app/Window.h"
#include "gpu/gl.h"
#include "view/Camera.h"

namespace {

struct Args {
  std::string out, model, runDir = CAPTURE_RUN_DIR;
  int lights = 2;
};

uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

bool writePpm(const std::string& path) {
  std::vector<unsigned char> pixels(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", SCREEN_WIDTH, SCREEN_HEIGHT);
  const size_t stride = SCREEN_WIDTH * 3;
  bool ok = true;
  for (int row = SCREEN_HEIGHT - 1; row >= 0; --row)
    ok = ok && std::fwrite(pixels.data() + row * stride, 1, stride, f) == stride;
  return std::fclose(f) == 0 && ok;
}

// A texture's level 0 as the given format and type, digested.
void digestTexture(FILE* out, const char* name, unsigned texture, GLenum format, GLenum type,
                   size_t bytes) {
  std::vector<unsigned char> texels(bytes);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(texture, 0, format, type, static_cast<GLsizei>(bytes), texels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  std::fprintf(out, "%s %zu %016llx\n", name, bytes,
               static_cast<unsigned long long>(fnv1a(texels)));
}

bool writeTargets(const std::string& path, Renderer& r) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const size_t screen = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;
  digestTexture(f, "gPosition", r.gbuffer.gPosition.getHandler(), GL_RGB, GL_FLOAT, screen * 12);
  digestTexture(f, "gNormal", r.gbuffer.gNormal.getHandler(), GL_RGB, GL_FLOAT, screen * 12);
  digestTexture(f, "gDiffuseP", r.gbuffer.gDiffuseP.getHandler(), GL_RGBA, GL_FLOAT, screen * 16);
  digestTexture(f, "gAmbientSpecular", r.gbuffer.gAmbientSpecular.getHandler(), GL_RGBA,
                GL_UNSIGNED_BYTE, screen * 4);
  digestTexture(f, "occlusion", r.ssao.texture.getHandler(), GL_RED, GL_FLOAT, screen * 4);
  digestTexture(f, "occlusionBlurred", r.ssaoBlur.texture.getHandler(), GL_RED, GL_FLOAT,
                screen * 4);
  digestTexture(f, "sunShadowDepth", r.sunShadow.sunShadowDepth.getHandler(), GL_DEPTH_COMPONENT,
                GL_FLOAT, size_t{1024} * 1024 * 4 * 4);
  digestTexture(f, "pointShadowDepth", r.pointShadow.pointShadowDepth.getHandler(),
                GL_DEPTH_COMPONENT, GL_FLOAT, size_t{500} * 500 * 6 * 64 * 4);
  return std::fclose(f) == 0;
}

// One frame, finished before anything is read back.
void frame(Renderer& r) {
  renderFrame(r);
  glFinish();
}

bool capture(GLFWwindow* window, Renderer& r, const std::string& out, const char* view) {
  const std::string base = out + "/" + view;
  const bool ok = writePpm(base + ".ppm") && writeTargets(base + ".targets", r);
  glfwSwapBuffers(window);
  glfwPollEvents();
  return ok;
}

bool parse(int argc, char** argv, Args& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--lights" && hasValue)
      a.lights = std::atoi(argv[++i]);
    else if (arg == "--model" && hasValue)
      a.model = argv[++i];
    else if (arg == "--run-dir" && hasValue)
      a.runDir = argv[++i];
    else if (a.out.empty() && arg[0] != '-')
      a.out = arg;
    else
      return false;
  }
  return !a.out.empty() && a.lights >= 1 && a.lights <= 64;
}

std::string absolute(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!parse(argc, argv, a)) {
    std::fprintf(stderr, "usage: %s OUT_DIR [--lights N] [--model OBJ] [--run-dir DIR]\n", argv[0]);
    return 2;
  }
  a.out = absolute(a.out);
  if (a.out.empty() || (!a.model.empty() && (a.model = absolute(a.model)).empty())) {
    std::fprintf(stderr, "frame_capture: cannot find the output folder or the model\n");
    return 1;
  }
  // The renderer finds "shaders/..." and "../resources/..." from the demo's run folder.
  if (chdir(a.runDir.c_str()) != 0) {
    std::fprintf(stderr, "frame_capture: cannot enter %s\n", a.runDir.c_str());
    return 1;
  }
  GLFWwindow* window = openHiddenWindow("frame_capture");
  if (!window) return 1;
  bool ok = true;
  try {
    Renderer r(a.model.empty() ? demoModelFiles() : filesBeside(a.model));
    useLightCount(a.lights);
    // Two frames first, so every block has been uploaded once and then left as it is.
    for (int i = 0; i < 2; ++i) {
      frame(r);
      glfwSwapBuffers(window);
      glfwPollEvents();
    }
    frame(r);
    ok = capture(window, r, a.out, "still");
    // Mouse look: a sweep to one side, then up and down, a frame after every step.
    for (int i = 0; i < 24; ++i) {
      const glm::vec2 delta =
          i < 12 ? glm::vec2(9.0f, 0.0f) : glm::vec2(-3.0f, i < 18 ? 5.0f : -2.0f);
      Camera::current()->rotate(delta);
      frame(r);
      if (i + 1 < 24) {
        glfwSwapBuffers(window);
        glfwPollEvents();
      }
    }
    ok = capture(window, r, a.out, "turned") && ok;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "frame_capture: %s\n", error.what());
    ok = false;
  }
  glfwDestroyWindow(window);
  return ok ? 0 : 1;
}
