// A whole renderer in the test context: what the frame's passes leave in the targets.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <glm/glm.hpp>

#include "app/Renderer.h"
#include "app/Window.h"
#include "gl_fixture.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

namespace {
// Camera, sun and lights are process-wide, so one renderer serves every test here.
class FrameTest : public GLTest {
 protected:
  static void TearDownTestSuite() { renderer.reset(); }

  void SetUp() override {
    GLTest::SetUp();
    if (!renderer && !failure.empty()) FAIL() << failure;
    if (!renderer) {
      try {
        renderer = std::make_unique<Renderer>();
      } catch (const std::exception& e) {
        failure = std::string("renderer set-up failed: ") + e.what();
        FAIL() << failure;
      }
    }
  }

  static std::unique_ptr<Renderer> renderer;
  static std::string failure;
};
std::unique_ptr<Renderer> FrameTest::renderer;
std::string FrameTest::failure;

// Depth of the framebuffer bound for reading, 800 x 600, bottom row first.
std::vector<float> readDepth() {
  std::vector<float> depth(SCREEN_WIDTH * SCREEN_HEIGHT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  return depth;
}

int binding(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}
}  // namespace

class WindowHints : public GLTest {};

// The hints the demo creates its window with give a default depth buffer the blit can fill.
TEST_F(WindowHints, DefaultDepthMatchesTheGBufferDepth) {
  GLFWwindow* previous = glfwGetCurrentContext();
  ASSERT_NE(previous, nullptr) << "no GL context";
  setWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(64, 64, "hints", nullptr, nullptr);
  glfwDefaultWindowHints();
  ASSERT_NE(window, nullptr);
  glfwMakeContextCurrent(window);

  GLint depthBits = 0, stencilType = -1, rboDepthBits = 0, rboStencilBits = -1;
  glGetNamedFramebufferAttachmentParameteriv(0, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                             &depthBits);
  glGetNamedFramebufferAttachmentParameteriv(0, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                             &stencilType);
  GLuint rbo = 0;
  glCreateRenderbuffers(1, &rbo);
  glNamedRenderbufferStorage(rbo, GL_DEPTH_COMPONENT, 64, 64);
  glGetNamedRenderbufferParameteriv(rbo, GL_RENDERBUFFER_DEPTH_SIZE, &rboDepthBits);
  glGetNamedRenderbufferParameteriv(rbo, GL_RENDERBUFFER_STENCIL_SIZE, &rboStencilBits);
  glDeleteRenderbuffers(1, &rbo);

  glfwMakeContextCurrent(previous);
  glfwDestroyWindow(window);
  EXPECT_EQ(depthBits, rboDepthBits);
  EXPECT_EQ(depthBits, 24);
  EXPECT_EQ(stencilType, GL_NONE) << "the window should have no stencil buffer";
  EXPECT_EQ(rboStencilBits, 0);
}

// Each program's samplers and set-up uniform are set on that program, right after its link:
// a fault in the creation order lands them on another program.
TEST_F(FrameTest, ProgramsKeepTheirSetUpUniforms) {
  Renderer& r = *renderer;
  struct Case {
    const ShaderProgram& program;
    const char* sampler;
    int unit;
  } cases[] = {
      {r.gShader, "tex_diffuse", 0},
      {r.gShader, "tex_ambient", 1},
      {r.gShader, "tex_specular", 2},
      {r.lightingShader, "gPosition", 0},
      {r.lightingShader, "gNormal", 1},
      {r.lightingShader, "gDiffuseP", 2},
      {r.lightingShader, "gAmbientSpecular", 3},
      {r.lightingShader, "sunShadowDepth", 4},
      {r.lightingShader, "pointShadowDepth", 5},
      {r.lightingShader, "ssao", 6},
      {r.ssaoShader, "gPosition", 0},
      {r.ssaoShader, "gNormal", 1},
      {r.ssaoShader, "noise", 2},
      {r.skyboxShader, "skybox", 0},
  };
  for (const Case& c : cases) {
    const GLint location = glGetUniformLocation(c.program.getHandler(), c.sampler);
    ASSERT_NE(location, -1) << c.sampler << " is not used by its shader";
    GLint unit = -1;
    glGetUniformiv(c.program.getHandler(), location, &unit);
    EXPECT_EQ(unit, c.unit) << c.sampler;
  }

  float distances[4] = {};
  const GLint location =
      glGetUniformLocation(r.lightingShader.getHandler(), "camera_cascade_distances");
  ASSERT_NE(location, -1);
  for (int i = 0; i < 4; ++i)
    glGetUniformfv(r.lightingShader.getHandler(), location + i, &distances[i]);
  EXPECT_EQ(distances[0], 2.0f);
  EXPECT_EQ(distances[1], 10.0f);
  EXPECT_EQ(distances[2], 100.0f / 3.0f);
  EXPECT_EQ(distances[3], 100.0f);
}

// The blit copies the scene's depth exactly over the depth the lighting quad left, and leaves
// the default framebuffer bound for both reading and drawing.
TEST_F(FrameTest, DepthHandOverCopiesTheGBufferDepth) {
  Renderer& r = *renderer;
  renderFrameUpTo(r, Pass::LIGHTING);
  r.gbuffer.gbuffer.use(GL_READ_FRAMEBUFFER);
  const std::vector<float> scene = readDepth();
  FBO::useDefault(GL_FRAMEBUFFER);
  const std::vector<float> before = readDepth();

  depthHandOver(r.gbuffer.gbuffer);
  EXPECT_EQ(binding(GL_READ_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), 0);
  const std::vector<float> after = readDepth();

  // Reading the two buffers back may round one 24-bit step apart (llvmpipe does).
  const float depthStep = 1.5f / 16777215.0f;
  int covered = 0, replaced = 0, mismatches = 0;
  for (size_t i = 0; i < scene.size(); ++i) {
    covered += scene[i] < 1.0f;
    replaced += std::abs(before[i] - scene[i]) > depthStep;
    mismatches += std::abs(after[i] - scene[i]) > depthStep;
  }
  EXPECT_GT(replaced, 0) << "the window's depth before the blit should differ from the scene's";
  EXPECT_GT(covered, SCREEN_WIDTH * SCREEN_HEIGHT / 10) << "the scene should cover the view";
  EXPECT_LT(covered, SCREEN_WIDTH * SCREEN_HEIGHT) << "some sky should show";
  EXPECT_EQ(mismatches, 0);
}

// One cube per light in use is drawn; the cubes of free slots keep the clear's 1.0.
TEST_F(FrameTest, PointShadowsFillOneCubePerLight) {
  ASSERT_EQ(Light::getCount(), 2);
  renderFrame(*renderer);
  const unsigned texture = renderer->pointShadow.pointShadowDepth.getHandler();
  std::vector<float> face(500 * 500);
  auto minimumOfCube = [&](int cube) {
    float lowest = 2.0f, highest = -1.0f;
    for (int f = 0; f < 6; ++f) {
      glGetTextureSubImage(texture, 0, 0, 0, 6 * cube + f, 500, 500, 1, GL_DEPTH_COMPONENT,
                           GL_FLOAT, static_cast<GLsizei>(face.size() * sizeof(float)),
                           face.data());
      for (float d : face) {
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
      }
    }
    EXPECT_LE(highest, 1.0f) << "cube " << cube;
    return lowest;
  };
  EXPECT_LT(minimumOfCube(0), 1.0f) << "the red light's cube should see the floor";
  EXPECT_LT(minimumOfCube(1), 1.0f) << "the blue light's cube should see the floor";
  for (int cube = 2; cube < Light::MAX_LIGHTS; ++cube)
    ASSERT_EQ(minimumOfCube(cube), 1.0f) << "cube " << cube << " belongs to no light";
}

// Outside the cascade map the lookup reads the border's 1.0, not the edge texels.
TEST_F(FrameTest, SunMapReadsOneOutsideTheMap) {
  Renderer& r = *renderer;
  renderFrame(r);
  r.sunShadow.sunShadowFBO.use(GL_FRAMEBUFFER);
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);

  const unsigned program = buildProgram(
      "#version 460 core\n"
      "void main() {\n"
      "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
      "  gl_Position = vec4(p, 0.0, 1.0);\n"
      "}\n",
      "#version 460 core\n"
      "layout(binding = 4) uniform sampler2DArray map;\n"
      "const vec3 at[5] = vec3[](vec3(0.5, 0.5, 0.0), vec3(-0.2, 0.5, 1.0),\n"
      "    vec3(0.5, 1.3, 2.0), vec3(1.01, -0.01, 3.0), vec3(0.999, 0.001, 3.0));\n"
      "out vec4 colour;\n"
      "void main() { colour = vec4(texture(map, at[int(gl_FragCoord.x)]).r); }\n");
  GLuint target = 0, fbo = 0, vao = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &target);
  glTextureStorage2D(target, 1, GL_RGBA32F, 5, 1);
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glCreateVertexArrays(1, &vao);
  glBindVertexArray(vao);
  r.sunShadow.sunShadowDepth.use();
  glViewport(0, 0, 5, 1);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  const std::vector<float> pixels = readPixels(0, 0, 5, 1, GL_RED);

  glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  FBO::useDefault(GL_FRAMEBUFFER);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteProgram(program);

  // The unsized depth format may store the clear value in fixed point.
  EXPECT_NEAR(pixels[0], 0.25f, 1e-4f) << "inside the map";
  EXPECT_EQ(pixels[1], 1.0f) << "left of the map";
  EXPECT_EQ(pixels[2], 1.0f) << "above the map";
  EXPECT_EQ(pixels[3], 1.0f) << "past a corner";
  EXPECT_NEAR(pixels[4], 0.25f, 1e-4f) << "just inside that corner";
}

// The sun's shadow of the blob darkens the floor: floor pixels whose ray towards the sun runs
// through the blob's core are darker than floor pixels around that shadow.
TEST_F(FrameTest, BlobShadowsTheFloor) {
  Renderer& r = *renderer;
  ASSERT_FALSE(r.scene.models.empty());
  renderFrameUpTo(r, Pass::LIGHTING);
  const std::vector<float> colour = readPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, GL_RGB);
  r.gbuffer.gbuffer.use(GL_READ_FRAMEBUFFER);
  const std::vector<float> depth = readDepth();
  FBO::useDefault(GL_FRAMEBUFFER);

  // The blob's extent in world space, from the vertices the importer keeps in the scene.
  const ObjMesh mesh =
      parseOBJ("../resources/models/blob.obj", "../resources/models/", "../resources/textures/");
  ASSERT_FALSE(mesh.positions.empty());
  const glm::mat4 world = r.scene.models[0].getTransformMatrix();
  glm::vec3 lo(1e30f), hi(-1e30f);
  for (const glm::vec3& p : mesh.positions) {
    const glm::vec3 w = glm::vec3(world * glm::vec4(p, 1.0f));
    lo = glm::min(lo, w);
    hi = glm::max(hi, w);
  }
  const glm::vec3 centre = (lo + hi) * 0.5f;
  const float radius = glm::length(hi - lo) * 0.5f;
  const glm::vec3 towardsSun = glm::normalize(Sun::get()->c_direction());
  // Where the sun ray through the blob's centre meets the floor plane y = -1.
  const glm::vec3 shadowCentre = centre - towardsSun * ((centre.y + 1.0f) / towardsSun.y);

  const glm::mat4 inverseVP = glm::inverse(Camera::current()->getVP());
  double shadowSum = 0.0, litSum = 0.0;
  int shadowCount = 0, litCount = 0;
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const int i = y * SCREEN_WIDTH + x;
      if (depth[i] >= 1.0f) continue;
      const glm::vec4 ndc((x + 0.5f) / SCREEN_WIDTH * 2.0f - 1.0f,
                          (y + 0.5f) / SCREEN_HEIGHT * 2.0f - 1.0f, depth[i] * 2.0f - 1.0f, 1.0f);
      const glm::vec4 h = inverseVP * ndc;
      const glm::vec3 p = glm::vec3(h) / h.w;
      if (std::abs(p.y + 1.0f) > 0.01f) continue;  // not the floor
      const glm::vec3 toCentre = centre - p;
      const float along = glm::dot(toCentre, towardsSun);
      const float miss = glm::length(toCentre - along * towardsSun);
      const float brightness = colour[3 * i] + colour[3 * i + 1] + colour[3 * i + 2];
      if (along > 0.0f && miss < 0.3f * radius) {
        shadowSum += brightness;
        ++shadowCount;
      } else if (miss > 1.5f * radius && glm::length(p - shadowCentre) < 4.0f * radius) {
        litSum += brightness;
        ++litCount;
      }
    }
  }
  ASSERT_GT(shadowCount, 20) << "the shadow should be in view, around " << shadowCentre.x << ", "
                             << shadowCentre.z;
  ASSERT_GT(litCount, 20);
  const double shadowMean = shadowSum / shadowCount, litMean = litSum / litCount;
  EXPECT_LT(shadowMean, 0.9 * litMean) << "shadowed " << shadowMean << ", lit " << litMean;
}
