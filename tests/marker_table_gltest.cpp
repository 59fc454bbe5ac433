// The light markers as a function of their inputs, against tests/tables/marker_table.inc, which
// tests/tables/marker_table.py works out from the marker model docs/frame.md states: single
// fragments of the marker program over the range of every input (colours, the view, the cone
// from narrow to past a half turn, front and back faces), and the real marker pass's range
// spheres, pixel by pixel on their wires and between them, for point and spot lights seen from
// outside and from within. Everything is drawn into a float target, so the values are not
// rounded to 8 bits.
#include <cmath>
#include <string>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL  // glm::rotation
#include <glm/glm.hpp>
#include <glm/gtx/quaternion.hpp>

#include "app/Renderer.h"
#include "gl_fixture.h"
#include "renderer_fixture.h"
#include "scene/Model.h"
#include "view/Camera.h"
#include "view/Light.h"

namespace {

// One fragment: a small square at `pixel`, through `point`, drawn by a model whose origin is
// `centre` (the marker's centre for the cone), with the normal `normal` at every corner.
struct MarkerQuad {
  const char* name;
  glm::ivec2 pixel;
  glm::vec3 point, centre, normal, ka, kd;
  float angle;  // the "angle" uniform: half the cone, degrees
  glm::vec3 axis;
  bool front;  // wound counter-clockwise on the screen
  bool drawn;
  glm::vec3 expected;  // sRGB-encoded, 0 to 1
};

struct WireSample {
  const char* what;
  glm::ivec2 pixel;
  bool drawn;
  glm::vec3 expected;
};

// One light, drawn alone by the marker pass.
struct WireCase {
  const char* name;
  glm::vec3 position;
  float radius;
  glm::vec3 colour;
  float angle;  // the light's full cone, degrees
  glm::vec3 axis;
  std::vector<WireSample> samples;
};

#include "tables/marker_table.inc"

// What the target holds where nothing was drawn: no marker writes a negative value.
constexpr float CLEAR = -1.0f;
// The fragments are computed in single precision and stored as floats: only the shader's own
// rounding (normalisations, pow, the sRGB curve) separates them from the table, by at most
// 1.2e-5 on llvmpipe and on zink.
constexpr float QUAD_TOLERANCE = 5e-4f;
// A wire's fragments take the attributes at the pixel's place along the line, which another
// rasteriser may put up to a third of a pixel from where the table takes them (llvmpipe and
// zink agree with the table within 7e-6).
constexpr float WIRE_TOLERANCE = 2e-3f;

class MarkerTableTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    Camera::current()->e_position() = MARKER_EYE;
    // Light 1 stays far beyond the far plane; light 0 is the one under test.
    Light* away = Light::findByIndex(1);
    away->e_position() = glm::vec3(0.0f, 1000.0f, 0.0f);
    away->e_radius() = 1.0f;

    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, SCREEN_WIDTH, SCREEN_HEIGHT);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, SCREEN_WIDTH, SCREEN_HEIGHT);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  }

  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &colour);
    glDeleteFramebuffers(1, &fbo);
    RendererTest::TearDown();
  }

  void clear() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const float c[4] = {CLEAR, CLEAR, CLEAR, CLEAR};
    glClearBufferfv(GL_COLOR, 0, c);
    const float far = 1.0f;
    glClearBufferfv(GL_DEPTH, 0, &far);
  }

  glm::vec4 pixel(glm::ivec2 at) {
    const std::vector<float> c = readPixels(at.x, at.y, 1, 1);
    return {c[0], c[1], c[2], c[3]};
  }

  GLuint fbo = 0, colour = 0, depth = 0;
};

std::string inBytes(glm::vec3 v) {
  return "(" + std::to_string(v.r * 255.0f) + ", " + std::to_string(v.g * 255.0f) + ", " +
         std::to_string(v.b * 255.0f) + ") of 255";
}

}  // namespace

TEST_F(MarkerTableTest, EveryTermOfTheMarkerShading) {
  Renderer& r = *renderer;
  uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
  const glm::mat4 vp = Camera::current()->getVP();
  clear();
  r.bulbShader.use();
  const GLint angleLoc = static_cast<GLint>(r.bulbShader.getUniformLoc("angle"));
  const GLint directionLoc = static_cast<GLint>(r.bulbShader.getUniformLoc("direction"));
  Model square;
  for (const MarkerQuad& q : MARKER_QUADS) {
    // The table's point must lie on the ray through its pixel's centre, or the fragment there
    // would not be shaded at that point.
    const glm::vec4 clip = vp * glm::vec4(q.point, 1.0f);
    const glm::vec2 window((clip.x / clip.w + 1.0f) * 0.5f * SCREEN_WIDTH,
                           (clip.y / clip.w + 1.0f) * 0.5f * SCREEN_HEIGHT);
    ASSERT_NEAR(window.x, static_cast<float>(q.pixel.x) + 0.5f, 0.01f) << q.name;
    ASSERT_NEAR(window.y, static_cast<float>(q.pixel.y) + 0.5f, 0.01f) << q.name;

    // Two pixels either way, in the plane across the view: the picture's right is the
    // world's -x.
    const float half = 2.5f * 2.0f * (q.point.z - MARKER_EYE.z) * std::tan(glm::radians(30.0f)) /
                       static_cast<float>(SCREEN_HEIGHT);
    const glm::vec3 right(-half, 0.0f, 0.0f), up(0.0f, half, 0.0f);
    const glm::vec3 at = q.point - q.centre;
    glm::vec3 corners[6] = {at - right - up, at + right - up, at + right + up,
                            at - right - up, at + right + up, at - right + up};
    if (!q.front) {
      std::swap(corners[1], corners[2]);
      std::swap(corners[4], corners[5]);
    }
    glm::vec3 normals[6];
    for (glm::vec3& n : normals) n = q.normal;
    square.load_verteces(corners, 6);
    square.load_normals(normals, 6);
    square.e_position() = q.centre;
    square.material.ka = q.ka;
    square.material.kd = q.kd;
    glUniform1f(angleLoc, q.angle);
    glUniform3fv(directionLoc, 1, &q.axis.x);
    square.render(r.bulbShader, r.materialUBO);
  }

  for (const MarkerQuad& q : MARKER_QUADS) {
    const glm::vec4 c = pixel(q.pixel);
    if (!q.drawn) {
      EXPECT_EQ(c.r, CLEAR) << q.name << ": a back face the screen door leaves out";
      continue;
    }
    const glm::vec3 got(c);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], q.expected[k], QUAD_TOLERANCE)
          << q.name << ", channel " << k << ": " << inBytes(got) << " against "
          << inBytes(q.expected);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(MarkerTableTest, RangeSpheresWiresWhereAndInWhatColour) {
  Renderer& r = *renderer;
  Light* light = Light::findByIndex(0);
  for (const WireCase& w : WIRE_CASES) {
    SCOPED_TRACE(w.name);
    light->e_position() = w.position;
    light->e_radius() = w.radius;
    light->e_color() = w.colour;
    light->e_angle() = w.angle;
    light->e_rotation() = glm::rotation(glm::vec3(0.0f, 0.0f, 1.0f), w.axis);
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    clear();
    markerPass(r.bulbShader, r.materialUBO);
    int wrong = 0;
    for (const WireSample& s : w.samples) {
      const glm::vec4 c = pixel(s.pixel);
      const std::string where = std::string(s.what) + " at (" + std::to_string(s.pixel.x) + ", " +
                                std::to_string(s.pixel.y) + ")";
      if (!s.drawn) {
        if (c.r != CLEAR) ++wrong;
        EXPECT_EQ(c.r, CLEAR) << where << ": nothing should be drawn here";
        continue;
      }
      const glm::vec3 got(c);
      bool near = true;
      for (int k = 0; k < 3; ++k) near = near && std::abs(got[k] - s.expected[k]) <= WIRE_TOLERANCE;
      if (!near) ++wrong;
      EXPECT_TRUE(near) << where << ": " << inBytes(got) << " against " << inBytes(s.expected);
    }
    EXPECT_EQ(wrong, 0) << "of " << w.samples.size() << " pixels";
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The bulb is drawn without the cone (its half angle is 180): seen close up, with the range
// sphere shrunk to a speck at its centre, its picture is the same for a spot light whichever
// way it points and for the same light without a cone, and it stands where the light does.
TEST_F(MarkerTableTest, BulbIgnoresTheCone) {
  Renderer& r = *renderer;
  Light* light = Light::findByIndex(0);
  const glm::vec3 at = MARKER_EYE + glm::vec3(0.01f, 0.0f, 0.4f);
  struct Variant {
    const char* what;
    float angle;
    glm::vec3 axis;
  };
  const Variant variants[] = {{"a cone of 100 degrees along +z", 100.0f, {0, 0, 1}},
                              {"a cone of 100 degrees along -z", 100.0f, {0, 0, -1}},
                              {"a cone of 60 degrees along +x", 60.0f, {1, 0, 0}},
                              {"no cone", 360.0f, {0, 0, 1}}};
  const glm::vec4 clip = Camera::current()->getVP() * glm::vec4(at, 1.0f);
  const glm::ivec2 centre(static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * SCREEN_WIDTH),
                          static_cast<int>((clip.y / clip.w + 1.0f) * 0.5f * SCREEN_HEIGHT));
  std::vector<float> first;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    light->e_position() = at;
    light->e_radius() = 1e-4f;
    light->e_color() = glm::vec3(1.0f, 0.6f, 0.2f);
    light->e_angle() = v.angle;
    light->e_rotation() = glm::rotation(glm::vec3(0.0f, 0.0f, 1.0f), v.axis);
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    clear();
    markerPass(r.bulbShader, r.materialUBO);
    std::vector<float> picture = readPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    // The speck of the range sphere.
    for (int y = centre.y - 2; y <= centre.y + 2; ++y)
      for (int x = centre.x - 2; x <= centre.x + 2; ++x)
        for (int k = 0; k < 4; ++k) picture[(y * SCREEN_WIDTH + x) * 4 + k] = CLEAR;
    int drawn = 0, sumX = 0;
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i)
      if (picture[i * 4] != CLEAR) {
        ++drawn;
        sumX += i % SCREEN_WIDTH;
      }
    ASSERT_GT(drawn, 500) << "the bulb covers too little to compare";
    EXPECT_NEAR(static_cast<float>(sumX) / static_cast<float>(drawn), static_cast<float>(centre.x),
                5.0f)
        << "the bulb is not centred on the light";
    if (first.empty()) {
      first = picture;
      continue;
    }
    int differ = 0;
    for (size_t i = 0; i < picture.size(); ++i)
      if (std::abs(picture[i] - first[i]) > 1e-6f) ++differ;
    EXPECT_EQ(differ, 0) << "values of the bulb's picture that differ from " << variants[0].what;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
