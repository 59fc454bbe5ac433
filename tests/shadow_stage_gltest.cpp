// The shadow programs' geometry stages drop triangles that can leave no depth in a layer. These
// tests draw triangles far smaller than a texel, each around one texel centre, through the real
// programs: every one must arrive in its layer at the depth of its own projection, and nothing
// else may be written. A culling test that misplaces the texel grid loses some of them.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "app/Renderer.h"
#include "gl_fixture.h"
#include "view/Light.h"
#include "view/Sun.h"

namespace {
class ShadowStageTest : public GLTest {
 protected:
  static void TearDownTestSuite() { renderer.reset(); }

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    if (!renderer) renderer = std::make_unique<Renderer>();
    // The blocks, the cascades and the light faces as the frame sets them up.
    renderFrame(*renderer);
  }

  static std::unique_ptr<Renderer> renderer;
};
std::unique_ptr<Renderer> ShadowStageTest::renderer;

// A texel to hit: its layer, column and row.
struct Texel {
  int layer, x, y;
};

using Triangle = std::array<glm::vec3, 3>;

glm::vec3 unproject(const glm::mat4& vp, glm::vec3 ndc) {
  const glm::vec4 world = glm::inverse(vp) * glm::vec4(ndc, 1.0f);
  return glm::vec3(world) / world.w;
}

// A triangle of a fifth of a texel around the centre of texel (x, y) of a `size` x `size`
// layer, at normalized depth `z`, wound so that its front faces `towards` (a direction, or a
// point when `isPoint`).
Triangle aroundCentre(const glm::mat4& vp, int size, int x, int y, float z, glm::vec3 towards,
                      bool isPoint) {
  const float texel = 2.0f / static_cast<float>(size);
  const glm::vec2 centre(-1.0f + (static_cast<float>(x) + 0.5f) * texel,
                         -1.0f + (static_cast<float>(y) + 0.5f) * texel);
  const float r = 0.1f * texel;
  Triangle t = {unproject(vp, glm::vec3(centre + glm::vec2(-r, -r), z)),
                unproject(vp, glm::vec3(centre + glm::vec2(r, -r), z)),
                unproject(vp, glm::vec3(centre + glm::vec2(0.0f, r), z))};
  const glm::vec3 normal = glm::cross(t[1] - t[0], t[2] - t[0]);
  if (glm::dot(normal, isPoint ? towards - t[0] : towards) <= 0.0f) std::swap(t[1], t[2]);
  return t;
}

// Draws the triangles with `program` (current, its "model" set to identity) into the bound
// layered target.
void drawTriangles(ShaderProgram& program, const std::vector<Triangle>& triangles) {
  const glm::mat4 identity(1.0f);
  glUniformMatrix4fv(static_cast<GLint>(program.getUniformLoc("model")), 1, GL_FALSE,
                     &identity[0][0]);
  GLuint vao = 0, vbo = 0;
  glCreateVertexArrays(1, &vao);
  glCreateBuffers(1, &vbo);
  glNamedBufferData(vbo, static_cast<GLsizeiptr>(triangles.size() * sizeof(Triangle)),
                    triangles.data(), GL_STATIC_DRAW);
  glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(glm::vec3));
  glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(vao, 0, 0);
  glEnableVertexArrayAttrib(vao, 0);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * triangles.size()));
  glBindVertexArray(0);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
}

std::vector<float> readLayer(unsigned texture, int size, int layer) {
  std::vector<float> depth(static_cast<size_t>(size) * size);
  glGetTextureSubImage(texture, 0, 0, 0, layer, size, size, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                       static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
  return depth;
}

// Every target texel holds `depth`, and no other texel of the layers in `layers` was written.
void expectOnlyTargets(unsigned texture, int size, const std::vector<int>& layers,
                       const std::vector<Texel>& targets, float depth) {
  for (int layer : layers) {
    const std::vector<float> data = readLayer(texture, size, layer);
    int expected = 0;
    for (const Texel& t : targets) {
      if (t.layer != layer) continue;
      ++expected;
      EXPECT_NEAR(data[static_cast<size_t>(t.y) * size + t.x], depth, 1e-4f)
          << "layer " << layer << " texel " << t.x << ", " << t.y;
    }
    int written = 0;
    for (float d : data) written += d < 1.0f ? 1 : 0;
    EXPECT_EQ(written, expected) << "layer " << layer;
  }
}

// Columns and rows to hit: both edges, their neighbours, the two around the middle and a few
// between.
const int SUN_PLACES[] = {0, 1, 137, 511, 512, 777, 1022, 1023};
const int FACE_PLACES[] = {0, 1, 93, 249, 250, 388, 498, 499};

TEST_F(ShadowStageTest, SunStageKeepsEveryTriangleThatCoversATexelCentre) {
  Renderer& r = *renderer;
  const int size = 1024;
  // One cascade at a time: a triangle may also fall into a finer cascade's box and cover
  // texel centres there.
  for (int cascade = 0; cascade < 4; ++cascade) {
    std::vector<Texel> targets;
    std::vector<Triangle> triangles;
    for (int x : SUN_PLACES)
      for (int y : SUN_PLACES) {
        targets.push_back({cascade, x, y});
        triangles.push_back(aroundCentre(Sun::get()->c_vp(cascade), size, x, y, 0.0f,
                                         Sun::get()->c_direction(), false));
      }

    glViewport(0, 0, size, size);
    r.sunShadow.sunShadowFBO.use(GL_FRAMEBUFFER);
    r.sunShadowShader.use();
    glClear(GL_DEPTH_BUFFER_BIT);
    drawTriangles(r.sunShadowShader, triangles);
    glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    FBO::useDefault(GL_FRAMEBUFFER);

    // Depth 0 in normalized device coordinates is 0.5 in the map.
    expectOnlyTargets(r.sunShadow.sunShadowDepth.getHandler(), size, {cascade}, targets, 0.5f);
  }
}

TEST_F(ShadowStageTest, PointStageKeepsEveryTriangleThatCoversATexelCentre) {
  Renderer& r = *renderer;
  const int size = 500;
  const int light = 1;  // the blue point light: layer-faces 6 to 11
  const LightData& record = Light::data[light];
  std::vector<Texel> targets;
  std::vector<Triangle> triangles;
  for (int face = 0; face < 6; ++face)
    for (int x : FACE_PLACES)
      for (int y : FACE_PLACES) {
        targets.push_back({6 * light + face, x, y});
        triangles.push_back(aroundCentre(record.vp[face], size, x, y, 0.5f, record.position, true));
      }

  glViewport(0, 0, size, size);
  r.pointShadow.pointShadowFBO.use(GL_FRAMEBUFFER);
  r.pointShadowShader.use();
  glClear(GL_DEPTH_BUFFER_BIT);
  glUniform1i(static_cast<GLint>(r.pointShadowShader.getUniformLoc("light_i")), light);
  drawTriangles(r.pointShadowShader, triangles);
  glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  FBO::useDefault(GL_FRAMEBUFFER);

  // Depth 0.5 in normalized device coordinates is 0.75 in the map.
  expectOnlyTargets(r.pointShadow.pointShadowDepth.getHandler(), size, {6, 7, 8, 9, 10, 11, 0, 5},
                    targets, 0.75f);
}
}  // namespace
