// A whole renderer in the test context: what the frame's passes leave in the targets.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <glm/glm.hpp>

#include "app/Renderer.h"
#include "app/Window.h"
#include "demo_values.h"
#include "gl_fixture.h"
#include "gpu/Slots.h"
#include "renderer_fixture.h"
#include "scene/ObjImport.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

namespace {
class FrameTest : public RendererTest {};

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

int bufferSize(const UBO& ubo) {
  GLint size = -1;
  glGetNamedBufferParameteriv(ubo.getHandler(), GL_BUFFER_SIZE, &size);
  return size;
}

// The whole store of a buffer as GL holds it.
std::vector<float> bufferFloats(const UBO& ubo) {
  std::vector<float> words(static_cast<size_t>(bufferSize(ubo)) / sizeof(float));
  glGetNamedBufferSubData(ubo.getHandler(), 0, static_cast<GLsizeiptr>(words.size() * 4),
                          words.data());
  return words;
}

// The "model" matrix a program was last given, as 16 floats.
std::vector<float> modelUniform(ShaderProgram& program) {
  std::vector<float> m(16);
  glGetUniformfv(program.getHandler(), static_cast<GLint>(program.getUniformLoc("model")),
                 m.data());
  return m;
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

// The window of the programs that draw the real frame unseen (the benchmark, the pass-image
// tool): the demo's size and hints, hidden, current, and with depth testing on as the demo
// turns it on, so that their frames are the demo's.
TEST_F(WindowHints, HiddenWindowIsTheDemosWindowUnseen) {
  GLFWwindow* previous = glfwGetCurrentContext();
  ASSERT_NE(previous, nullptr) << "no GL context";
  GLFWwindow* window = openHiddenWindow("hidden window test");
  glfwDefaultWindowHints();
  ASSERT_NE(window, nullptr);
  const bool current = glfwGetCurrentContext() == window;
  const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
  GLint depthBits = 0;
  glGetNamedFramebufferAttachmentParameteriv(0, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                             &depthBits);
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  const int visible = glfwGetWindowAttrib(window, GLFW_VISIBLE);
  const int major = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR);
  const int minor = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MINOR);
  const int profile = glfwGetWindowAttrib(window, GLFW_OPENGL_PROFILE);
  glfwMakeContextCurrent(previous);
  glfwDestroyWindow(window);

  EXPECT_TRUE(current);
  EXPECT_EQ(depthTest, GL_TRUE);
  EXPECT_EQ(depthBits, 24);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  EXPECT_EQ(visible, GLFW_FALSE);
  EXPECT_EQ(major * 10 + minor, 46);
  EXPECT_EQ(profile, GLFW_OPENGL_CORE_PROFILE);
}

// Each program's samplers and set-up uniform are set on that program, right after its link:
// a fault in the creation order lands them on another program.
TEST_F(FrameTest, ProgramsKeepTheirSetUpUniforms) {
  Renderer& r = *renderer;
  struct Case {
    const ShaderProgram& program;
    const char* sampler;
    unsigned unit;  // where the pass binds the texture the sampler reads
  } cases[] = {
      {r.gShader, "tex_diffuse", UNIT_DIFFUSE},
      {r.gShader, "tex_ambient", UNIT_AMBIENT},
      {r.gShader, "tex_specular", UNIT_SPECULAR},
      {r.lightingShader, "gPosition", UNIT_G_POSITION},
      {r.lightingShader, "gNormal", UNIT_G_NORMAL},
      {r.lightingShader, "gDiffuseP", UNIT_G_DIFFUSE_P},
      {r.lightingShader, "gAmbientSpecular", UNIT_G_AMBIENT_SPECULAR},
      {r.lightingShader, "sunShadowDepth", UNIT_SUN_SHADOW},
      {r.lightingShader, "pointShadowDepth", UNIT_POINT_SHADOW},
      {r.lightingShader, "ssao", UNIT_OCCLUSION},
      {r.ssaoShader, "gPosition", UNIT_G_POSITION},
      {r.ssaoShader, "gNormal", UNIT_G_NORMAL},
      {r.ssaoShader, "noise", UNIT_NOISE},
      {r.skyboxShader, "skybox", UNIT_SKY},
  };
  for (const Case& c : cases) {
    const GLint location = glGetUniformLocation(c.program.getHandler(), c.sampler);
    ASSERT_NE(location, -1) << c.sampler << " is not used by its shader";
    GLint unit = -1;
    glGetUniformiv(c.program.getHandler(), location, &unit);
    EXPECT_EQ(unit, static_cast<GLint>(c.unit)) << c.sampler;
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
      "layout(binding = " +
          std::to_string(UNIT_SUN_SHADOW) +
          ") uniform sampler2DArray map;\n"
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

// The bytes the first frame sends, decoded field by field, against the demo scene: lights,
// sun and camera from the frame's block uploads, the materials and "model" matrices from the
// full draws of the first imported model and the floor, and the ambient-occlusion block
// written at start-up. Offsets are those of the blocks' layouts.
TEST_F(FrameTest, FirstFrameUploadsCarryTheDemoValues) {
  Renderer& r = *renderer;
  ASSERT_FALSE(r.scene.models.empty());
  runPass(r, Pass::BLOCKS);
  const std::vector<float> camera = bufferFloats(r.cameraUBO);
  const std::vector<float> lights = bufferFloats(r.lightsUBO);
  const std::vector<float> sun = bufferFloats(r.sunUBO);
  const std::vector<float> occlusion = bufferFloats(r.ssaoInputs.ssaoUBO);
  r.gbuffer.gbuffer.use(GL_FRAMEBUFFER);
  r.gShader.use();
  r.scene.models[0].render(r.gShader, r.materialUBO);
  const std::vector<float> modelMaterial = bufferFloats(r.materialUBO);
  const std::vector<float> modelMatrix = modelUniform(r.gShader);
  r.floorQuad.render(r.gShader, r.materialUBO);
  const std::vector<float> floorMaterial = bufferFloats(r.materialUBO);
  const std::vector<float> floorMatrix = modelUniform(r.gShader);
  // The floor's normals as its vertex array reads them (attribute 2); two-sided shading would
  // hide a flipped one in the picture.
  GLint floorNormalBuffer = 0;
  glGetVertexArrayIndexediv(static_cast<GLuint>(binding(GL_VERTEX_ARRAY_BINDING)), 2,
                            GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &floorNormalBuffer);
  std::vector<float> floorNormals(12);
  glGetNamedBufferSubData(static_cast<GLuint>(floorNormalBuffer), 0, 48, floorNormals.data());
  FBO::useDefault(GL_FRAMEBUFFER);

  // perspective(60 degrees, 4 : 3, 0.1, 100): cot 30 = 1.7320508.
  const float f = 1.7320508f, n = 0.1f, d = 100.0f;
  // clang-format off
  const std::vector<float> projection = {f / 1.3333334f, 0, 0, 0,
                                         0, f, 0, 0,
                                         0, 0, -(d + n) / (d - n), -1,
                                         0, 0, -2 * d * n / (d - n), 0};
  // clang-format on
  auto words = [](glm::vec3 v) { return std::vector<float>{v.x, v.y, v.z}; };
  const DemoLight &red = DEMO_LIGHTS[0], &blue = DEMO_LIGHTS[1];
  struct Field {
    const char* name;
    const std::vector<float>& words;
    int offset;  // bytes
    std::vector<float> expected;
  } const fields[] = {
      {"camera projection", camera, 0, projection},
      // Looking along +Z: a half turn about the vertical, then the eye moved.
      {"camera view",
       camera,
       64,
       {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, DEMO_EYE.x, -DEMO_EYE.y, DEMO_EYE.z, 1}},
      {"camera position", camera, 128, words(DEMO_EYE)},
      {"red light position", lights, 0, words(red.position)},
      {"red light colour", lights, 16, words(red.colour)},
      // Radius 10: 4.5 / 10 and 4 (4.5 / 10)^2.
      {"red light attenuation", lights, 32, {10, 0.45f, 0.81f}},
      {"red light direction", lights, 48, {0, 0, 1}},
      {"red light half cone", lights, 60, {red.angle / 2}},
      {"blue light position", lights, 448, words(blue.position)},
      {"blue light colour", lights, 464, words(blue.colour)},
      {"blue light attenuation", lights, 480, {10, 0.45f, 0.81f}},
      {"blue light direction", lights, 496, {0, 0, 1}},
      {"blue light half cone", lights, 508, {blue.angle / 2}},
      {"sun direction", sun, 0, words(DEMO_SUN_DIRECTION)},
      {"sun colour", sun, 16, {0.4f, 0.4f, 0.4f}},
      {"occlusion radius and bias", occlusion, 0, {0.05f, 0.025f}},
      // 800 / 4 and 600 / 4: the 4 x 4 noise tile repeats across the screen.
      {"occlusion noise scale", occlusion, 16, {200, 150}},
      {"model ka", modelMaterial, 0, {0.2f, 0.2f, 0.2f}},
      {"model kd", modelMaterial, 16, {0.5f, 0.5f, 0.5f}},
      // From blob.mtl's first material: Ks as written, p = 1000 / Ns 40.
      {"model ks", modelMaterial, 32, {0.55f, 0.5f, 0.45f}},
      {"model p", modelMaterial, 44, {25}},
      // The root's scale 0.01 and position (0, 0, 1).
      {"model matrix",
       modelMatrix,
       0,
       {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 1, 1}},
      {"floor ka", floorMaterial, 0, {0.2f, 0.2f, 0.2f}},
      {"floor kd", floorMaterial, 16, {0.9f, 0.9f, 0.9f}},
      {"floor ks", floorMaterial, 32, {0.2f, 0.2f, 0.2f}},
      {"floor p", floorMaterial, 44, {1}},
      {"floor matrix", floorMatrix, 0, {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, -1, 2, 1}},
      {"floor normals", floorNormals, 0, {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}},
  };
  for (const Field& field : fields) {
    const size_t first = static_cast<size_t>(field.offset) / 4;
    ASSERT_LE(first + field.expected.size(), field.words.size()) << field.name;
    for (size_t k = 0; k < field.expected.size(); ++k)
      EXPECT_NEAR(field.words[first + k], field.expected[k], 1e-6f)
          << field.name << " [" << k << "]";
  }
  int count = -1, kernelSize = -1;
  std::memcpy(&count, &lights[28672 / 4], 4);
  EXPECT_EQ(count, 2) << "lights in use";
  std::memcpy(&kernelSize, &occlusion[8 / 4], 4);
  EXPECT_EQ(kernelSize, 64) << "occlusion kernel size";
}

// Each block's buffer as GL reports it for the buffer the renderer created and bound: its
// std140 size (the data rounded up to 16 bytes), and at least what every program of the
// renderer declares at that binding.
TEST_F(FrameTest, UniformBuffersHoldTheirWholeBlocks) {
  Renderer& r = *renderer;
  struct Buffer {
    const char* name;
    const UBO& ubo;
    int binding, size;
  } const buffers[] = {
      // The camera's 140 and the lights' 28676 bytes of data, rounded up.
      {"camera", r.cameraUBO, 0, 144},
      {"material", r.materialUBO, 1, 48},
      {"lights", r.lightsUBO, 2, 28688},
      {"sun", r.sunUBO, 3, 288},
      {"ambient occlusion", r.ssaoInputs.ssaoUBO, 4, 800},
  };
  const ShaderProgram* programs[] = {&r.gShader,           &r.lightingShader, &r.sunShadowShader,
                                     &r.pointShadowShader, &r.ssaoShader,     &r.ssaoBlurShader,
                                     &r.bulbShader,        &r.skyboxShader};
  for (const Buffer& b : buffers) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(bufferSize(b.ubo), b.size);
    GLint bound = 0;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, static_cast<GLuint>(b.binding), &bound);
    EXPECT_EQ(bound, static_cast<GLint>(b.ubo.getHandler()));
    for (const ShaderProgram* program : programs) {
      GLint blocks = 0;
      glGetProgramiv(program->getHandler(), GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
      for (GLint i = 0; i < blocks; ++i) {
        GLint at = -1, declared = 0;
        const GLuint index = static_cast<GLuint>(i);
        glGetActiveUniformBlockiv(program->getHandler(), index, GL_UNIFORM_BLOCK_BINDING, &at);
        if (at != b.binding) continue;
        glGetActiveUniformBlockiv(program->getHandler(), index, GL_UNIFORM_BLOCK_DATA_SIZE,
                                  &declared);
        EXPECT_LE(declared, b.size) << "program " << program->getHandler();
      }
    }
  }
}

// Right after each pass that reads textures draws, every sampler of its program finds on its
// unit the texture the pass is meant to read: a binding dropped or moved to another unit
// reads whatever an earlier pass left there, without any GL error.
TEST_F(FrameTest, PassesFindTheirInputsOnTheirSamplersUnits) {
  Renderer& r = *renderer;
  struct Input {
    const char* sampler;
    GLenum binding;
    const BaseTexture& texture;
  };
  struct Reads {
    Pass pass;
    const ShaderProgram& program;
    std::vector<Input> inputs;
  } const reads[] = {
      {Pass::OCCLUSION,
       r.ssaoShader,
       {{"gPosition", GL_TEXTURE_BINDING_2D, r.gbuffer.gPosition},
        {"gNormal", GL_TEXTURE_BINDING_2D, r.gbuffer.gNormal},
        {"noise", GL_TEXTURE_BINDING_2D, r.ssaoInputs.noiseTexture}}},
      {Pass::BLUR, r.ssaoBlurShader, {{"ssaoInput", GL_TEXTURE_BINDING_2D, r.ssao.texture}}},
      {Pass::LIGHTING,
       r.lightingShader,
       {{"gPosition", GL_TEXTURE_BINDING_2D, r.gbuffer.gPosition},
        {"gNormal", GL_TEXTURE_BINDING_2D, r.gbuffer.gNormal},
        {"gDiffuseP", GL_TEXTURE_BINDING_2D, r.gbuffer.gDiffuseP},
        {"gAmbientSpecular", GL_TEXTURE_BINDING_2D, r.gbuffer.gAmbientSpecular},
        {"sunShadowDepth", GL_TEXTURE_BINDING_2D_ARRAY, r.sunShadow.sunShadowDepth},
        {"pointShadowDepth", GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, r.pointShadow.pointShadowDepth},
        {"ssao", GL_TEXTURE_BINDING_2D, r.ssaoBlur.texture}}},
      {Pass::SKY, r.skyboxShader, {{"skybox", GL_TEXTURE_BINDING_CUBE_MAP, r.skyboxTexture}}},
  };
  for (const PassInfo& pass : FRAME_PASSES) {
    runPass(r, pass.pass);
    for (const Reads& read : reads) {
      if (read.pass != pass.pass) continue;
      for (const Input& input : read.inputs) {
        SCOPED_TRACE(testing::Message() << pass.name << ": " << input.sampler);
        const GLint location = glGetUniformLocation(read.program.getHandler(), input.sampler);
        ASSERT_NE(location, -1);
        GLint unit = -1;
        glGetUniformiv(read.program.getHandler(), location, &unit);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        EXPECT_EQ(binding(input.binding), static_cast<GLint>(input.texture.getHandler()))
            << "on unit " << unit;
      }
    }
  }
  glActiveTexture(GL_TEXTURE0);
}

// The renderer's own targets and data textures as GL reports them: size, layers and, where
// the renderer asks for one, the sized internal format (the unsized ones are the driver's choice).
TEST_F(FrameTest, TexturesHaveTheirSizesAndFormats) {
  Renderer& r = *renderer;
  struct Case {
    const char* name;
    const BaseTexture& texture;
    GLenum target;
    int width, height, layers;
    GLenum format;  // 0: unsized, not checked
  } const cases[] = {
      {"gPosition", r.gbuffer.gPosition, GL_TEXTURE_2D, 800, 600, 1, GL_RGB32F},
      {"gNormal", r.gbuffer.gNormal, GL_TEXTURE_2D, 800, 600, 1, GL_RGB16F},
      {"gDiffuseP", r.gbuffer.gDiffuseP, GL_TEXTURE_2D, 800, 600, 1, GL_RGBA16F},
      {"gAmbientSpecular", r.gbuffer.gAmbientSpecular, GL_TEXTURE_2D, 800, 600, 1, 0},
      {"ssaoRaw", r.ssao.texture, GL_TEXTURE_2D, 800, 600, 1, 0},
      {"ssaoBlurred", r.ssaoBlur.texture, GL_TEXTURE_2D, 800, 600, 1, 0},
      {"noiseTexture", r.ssaoInputs.noiseTexture, GL_TEXTURE_2D, 4, 4, 1, GL_RGBA32F},
      {"sunShadowDepth", r.sunShadow.sunShadowDepth, GL_TEXTURE_2D_ARRAY, 1024, 1024, 4, 0},
      // 64 cubes of six layer-faces.
      {"pointShadowDepth", r.pointShadow.pointShadowDepth, GL_TEXTURE_CUBE_MAP_ARRAY, 500, 500, 384,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLint width = 0, height = 0, layers = 0, format = 0;
    const GLuint name = c.texture.getHandler();
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_DEPTH, &layers);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    GLint target = 0;
    glGetTextureParameteriv(name, GL_TEXTURE_TARGET, &target);
    EXPECT_EQ(target, static_cast<GLint>(c.target));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(layers, c.layers);
    if (c.format) {
      EXPECT_EQ(format, static_cast<GLint>(c.format));
    }
  }
}

// Each screen and shadow target is made with its own framebuffer bound and leaves the default
// one bound for both drawing and reading, whatever was bound before: the next target, or the
// frame, starts from the window. (The point shadow cubes are left out: the renderer holds the
// only set, some 400 MB.)
TEST_F(FrameTest, TargetsLeaveTheDefaultFramebufferBound) {
  const FBO elsewhere(nullptr, 0);
  const auto check = [&](const char* name, auto make) {
    SCOPED_TRACE(name);
    elsewhere.use(GL_FRAMEBUFFER);
    const auto target = make();
    EXPECT_EQ(binding(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(binding(GL_READ_FRAMEBUFFER_BINDING), 0);
  };
  check("G-buffer", [] { return std::make_unique<GBuffer>(); });
  check("sun shadow", [] { return std::make_unique<SunShadowTarget>(); });
  check("occlusion", [] { return std::make_unique<OcclusionTarget>(UNIT_OCCLUSION); });
}

// The shadow targets hold depth only: neither draws into nor reads from a colour buffer, which
// a depth-only framebuffer needs to be complete on older drivers and to be read back at all.
TEST_F(FrameTest, ShadowTargetsDrawAndReadNoColour) {
  Renderer& r = *renderer;
  const struct {
    const char* name;
    const FBO& fbo;
  } cases[] = {{"sun", r.sunShadow.sunShadowFBO}, {"point", r.pointShadow.pointShadowFBO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    glBindFramebuffer(GL_FRAMEBUFFER, c.fbo.getHandler());
    EXPECT_EQ(getInt(GL_DRAW_BUFFER0), GL_NONE);
    EXPECT_EQ(getInt(GL_READ_BUFFER), GL_NONE);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  }
  FBO::useDefault(GL_FRAMEBUFFER);
}
