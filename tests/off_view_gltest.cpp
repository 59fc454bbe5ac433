// What the demo's viewpoint never shows: the sky in every direction, light cube faces with
// casters on every axis, sun cascades that the demo leaves empty, and both shadow filters'
// weights at known sub-texel positions. The renderer's own passes run on small synthetic
// inputs (a few casters, G-buffer texels written directly), and the results are compared with
// values worked out from the geometry and GL's cube-map rules.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL  // glm::rotation
#include <stb_image.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "app/Renderer.h"
#include "gl_fixture.h"
#include "renderer_fixture.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

namespace {

// Cube faces in GL's order +X, -X, +Y, -Y, +Z, -Z.
const glm::vec3 FACE_AXES[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};

// The direction that GL's cube-map selection sends to face coordinates (sc, tc) in [-1, 1] of
// `face`: OpenGL's cube-map face-selection table, inverted.
glm::vec3 cubeDirection(int face, float sc, float tc) {
  switch (face) {
    case 0:
      return {1.0f, -tc, -sc};
    case 1:
      return {-1.0f, -tc, sc};
    case 2:
      return {sc, 1.0f, tc};
    case 3:
      return {sc, -1.0f, -tc};
    case 4:
      return {sc, -tc, 1.0f};
    default:
      return {-sc, -tc, -1.0f};
  }
}

// GL's selection itself: the face a direction reads, and its (s, t) in [0, 1].
int cubeFaceOf(glm::vec3 d, float& s, float& t) {
  const glm::vec3 a = glm::abs(d);
  int face;
  float sc, tc, ma;
  if (a.x >= a.y && a.x >= a.z) {
    face = d.x > 0 ? 0 : 1;
    ma = a.x;
    sc = d.x > 0 ? -d.z : d.z;
    tc = -d.y;
  } else if (a.y >= a.z) {
    face = d.y > 0 ? 2 : 3;
    ma = a.y;
    sc = d.x;
    tc = d.y > 0 ? d.z : -d.z;
  } else {
    face = d.z > 0 ? 4 : 5;
    ma = a.z;
    sc = d.z > 0 ? d.x : -d.x;
    tc = -d.y;
  }
  s = (sc / ma + 1.0f) * 0.5f;
  t = (tc / ma + 1.0f) * 0.5f;
  return face;
}

// The exact sRGB encoding of a linear value in [0, 1].
float srgb(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The lighting pass writes 8 bits through a fitted sRGB curve that stays within two steps of
// the exact one; one more step for the rounding.
constexpr float ENCODED_TOLERANCE = 3.0f / 255.0f;

// The light falloff the lighting pass must apply: 1 / (1 + y d + z d^2) with y = 4.5 / r and
// z = 81 / r^2, brought to zero at the radius r by the window (1 - (d / r)^4)^2.
float lightFalloff(float d, float radius) {
  const float y = 4.5f / radius, z = 81.0f / (radius * radius);
  const float ratio = d / radius;
  const float window = std::max(0.0f, 1.0f - ratio * ratio * ratio * ratio);
  return window * window / (1.0f + y * d + z * d * d);
}

// Near plane of every light cube face; the far plane is the light's radius.
constexpr float FACE_NEAR = 0.1f;

// Depth a perspective face projection stores for a point at distance `z` along its axis.
float faceDepth(float z, float radius) {
  return radius * (z - FACE_NEAR) / (z * (radius - FACE_NEAR));
}

// View distances bounding the sun cascades.
const float SLICES[5] = {0.1f, 2.0f, 10.0f, 100.0f / 3.0f, 100.0f};

constexpr int SUN_MAP = 1024;
constexpr int CUBE_MAP = 500;

// A flat quad as two triangles wound counter-clockwise seen from `viewer`, or clockwise when
// not `towards` it.
Model quadFacing(const glm::vec3 (&corners)[4], const glm::vec3& viewer, bool towards = true) {
  glm::vec3 v[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
  const glm::vec3 normal = glm::cross(v[1] - v[0], v[2] - v[0]);
  if ((glm::dot(normal, viewer - v[0]) > 0.0f) != towards) {
    std::swap(v[1], v[2]);
    std::swap(v[4], v[5]);
  }
  Model quad;
  quad.load_verteces(v, 6);
  return quad;
}

// One G-buffer texel written directly: a surface point the lighting pass shades.
struct Probe {
  int x, y;  // window pixel
  glm::vec3 position;
  glm::vec3 normal;
};

class OffViewTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    // Camera, sun and lights are process-wide: what a test changes goes back afterwards.
    rotation = Camera::current()->c_rotation();
    sunColour = Sun::get()->c_color();
    for (int i = 0; i < Light::getCount(); ++i) {
      const Light* light = Light::findByIndex(static_cast<unsigned>(i));
      saved.push_back({light->c_position(), light->c_color(), light->c_radius(), light->c_angle()});
    }
  }

  void TearDown() override {
    if (!renderer) return;
    Camera::current()->e_rotation() = rotation;
    Sun::get()->e_color() = sunColour;
    for (int i = 0; i < static_cast<int>(saved.size()); ++i) {
      Light* light = Light::findByIndex(static_cast<unsigned>(i));
      light->e_position() = saved[i].position;
      light->e_color() = saved[i].colour;
      light->e_radius() = saved[i].radius;
      light->e_angle() = saved[i].angle;
    }
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
  }

  // Only light 0 shines, white at `strength`, without a cone; the sun gives `sun`.
  static void isolateLight(glm::vec3 position, float radius, float strength, float sun) {
    for (int i = 0; i < Light::getCount(); ++i)
      Light::findByIndex(static_cast<unsigned>(i))->e_color() = glm::vec3(0.0f);
    Light* light = Light::findByIndex(0);
    light->e_position() = position;
    light->e_radius() = radius;
    light->e_angle() = 360.0f;
    light->e_color() = glm::vec3(strength);
    Sun::get()->e_color() = glm::vec3(sun);
  }

  // Only the sun shines, at `strength`; returns the unit direction towards it.
  static glm::vec3 sunOnly(float strength) {
    isolateLight(glm::vec3(0.0f), 1.0f, 0.0f, strength);
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
    return glm::normalize(Sun::get()->c_direction());
  }

  // A G-buffer of background texels except the probes (white albedo, no ambient or specular
  // term, nothing occluded), shaded by the real lighting pass; returns each probe's red value.
  static std::vector<float> shade(const std::vector<Probe>& probes) {
    Renderer& r = *renderer;
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    const float zero[4] = {0, 0, 0, 0}, one[4] = {1, 1, 1, 1};
    const float albedo[4] = {1, 1, 1, 1};
    GBuffer& g = r.gbuffer;
    glClearTexImage(g.gPosition.getHandler(), 0, GL_RGB, GL_FLOAT, zero);
    glClearTexImage(g.gNormal.getHandler(), 0, GL_RGB, GL_FLOAT, zero);
    glClearTexImage(g.gDiffuseP.getHandler(), 0, GL_RGBA, GL_FLOAT, zero);
    glClearTexImage(g.gAmbientSpecular.getHandler(), 0, GL_RGBA, GL_FLOAT, zero);
    glClearTexImage(r.ssaoBlur.texture.getHandler(), 0, GL_RED, GL_FLOAT, one);
    for (const Probe& p : probes) {
      glTextureSubImage2D(g.gPosition.getHandler(), 0, p.x, p.y, 1, 1, GL_RGB, GL_FLOAT,
                          &p.position);
      glTextureSubImage2D(g.gNormal.getHandler(), 0, p.x, p.y, 1, 1, GL_RGB, GL_FLOAT, &p.normal);
      glTextureSubImage2D(g.gDiffuseP.getHandler(), 0, p.x, p.y, 1, 1, GL_RGBA, GL_FLOAT, albedo);
    }
    lightingPass(r.lightingShader, r.gbuffer, r.sunShadow.sunShadowDepth,
                 r.pointShadow.pointShadowDepth, r.ssaoBlur.texture, r.screenQuad);
    std::vector<float> red;
    for (const Probe& p : probes) red.push_back(readPixels(p.x, p.y, 1, 1)[0]);
    return red;
  }

  // Face `face` of cube `cube` of the lights' shadow map, bottom row (t = 0) first.
  static std::vector<float> cubeDepths(int cube, int face) {
    std::vector<float> depth(CUBE_MAP * CUBE_MAP);
    glGetTextureSubImage(renderer->pointShadow.pointShadowDepth.getHandler(), 0, 0, 0,
                         6 * cube + face, CUBE_MAP, CUBE_MAP, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                         static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
    return depth;
  }

  static std::vector<float> sunLayer(int layer) {
    std::vector<float> depth(SUN_MAP * SUN_MAP);
    glGetTextureSubImage(renderer->sunShadow.sunShadowDepth.getHandler(), 0, 0, 0, layer, SUN_MAP,
                         SUN_MAP, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                         static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
    return depth;
  }

  // The camera's eye and viewing direction in the world.
  static glm::vec3 eye() { return Camera::current()->c_position(); }
  static glm::vec3 forward() {
    const glm::mat4& view = Camera::current()->getView();
    return -glm::vec3(view[0][2], view[1][2], view[2][2]);
  }

 private:
  struct SavedLight {
    glm::vec3 position, colour;
    float radius, angle;
  };
  glm::quat rotation;
  glm::vec3 sunColour;
  std::vector<SavedLight> saved;
};

// The camera turned to each axis sees the sky face GL's cube-map rules pick for every pixel's
// direction, the right way round: the expected colour is read from the generated face image
// itself at the texel those rules name.
TEST_F(OffViewTest, SkyShowsEveryFaceTheRightWayRound) {
  Renderer& r = *renderer;
  struct Face {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
  } faces[6];
  const char* const names[6] = {"px", "nx", "py", "ny", "pz", "nz"};
  for (int f = 0; f < 6; ++f) {
    const std::string path =
        std::string(SOURCE_DIR "/resources/textures/skybox/") + names[f] + ".jpg";
    int channels = 0;
    unsigned char* pixels =
        stbi_load(path.c_str(), &faces[f].width, &faces[f].height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << path;
    faces[f].rgb.assign(pixels, pixels + faces[f].width * faces[f].height * 3);
    stbi_image_free(pixels);
  }
  // Bilinear, clamped to the face, as the sky cube is filtered.
  auto expected = [&](glm::vec3 direction) {
    float s = 0, t = 0;
    const Face& face = faces[cubeFaceOf(direction, s, t)];
    const float x = s * face.width - 0.5f, y = t * face.height - 0.5f;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    glm::vec3 colour(0.0f);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        const int cx = std::clamp(x0 + dx, 0, face.width - 1);
        const int cy = std::clamp(y0 + dy, 0, face.height - 1);
        const unsigned char* p = &face.rgb[(cy * face.width + cx) * 3];
        const float w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
        colour += w * glm::vec3(p[0], p[1], p[2]) / 255.0f;
      }
    return colour;
  };

  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(std::string("looking towards ") + names[f]);
    // The camera looks along its local -Z.
    Camera::current()->e_rotation() = glm::rotation(glm::vec3(0, 0, -1), FACE_AXES[f]);
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    ASSERT_GT(glm::dot(forward(), FACE_AXES[f]), 0.999f);
    FBO::useDefault(GL_FRAMEBUFFER);
    glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    skyboxPass(r.skyboxShader, r.skyboxTexture, r.skyboxCube);
    const std::vector<float> picture = readPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);

    const glm::mat4 toWorld = glm::inverse(Camera::current()->getProjection() *
                                           glm::mat4(glm::mat3(Camera::current()->getView())));
    float worst = 0.0f;
    for (int y = 15; y < SCREEN_HEIGHT; y += 30)
      for (int x = 20; x < SCREEN_WIDTH; x += 40) {
        const glm::vec2 ndc((x + 0.5f) / SCREEN_WIDTH * 2 - 1, (y + 0.5f) / SCREEN_HEIGHT * 2 - 1);
        const glm::vec4 far = toWorld * glm::vec4(ndc, 1.0f, 1.0f);
        const glm::vec3 want = expected(glm::vec3(far) / far.w);
        const float* got = &picture[(y * SCREEN_WIDTH + x) * 4];
        const float diff = std::max(
            {std::abs(got[0] - want.r), std::abs(got[1] - want.g), std::abs(got[2] - want.b)});
        worst = std::max(worst, diff);
      }
    // The texels reach the screen unchanged: llvmpipe and zink stay within one level of the
    // bilinear value, while a wrong face or a flip is tens of levels off.
    EXPECT_LT(worst, 4.0f / 255.0f) << "worst difference " << worst * 255.0f << " levels";
  }
}

// One caster per axis of light 0, each at its own distance and covering one corner region of
// its face, so a face in the wrong slot shows the wrong depth and a turned face moves the
// caster: the cube faces hold the depth of the face projection perspective(90 degrees, 1, 0.1,
// radius) where GL's cube-map rules put the caster, and 1.0 beside it. The lighting pass then
// shades receivers behind, beside and just past the edges of each caster.
TEST_F(OffViewTest, LightCubeFacesShadowEveryAxis) {
  Renderer& r = *renderer;
  const glm::vec3 light(0.25f, -0.1f, 0.4f);
  const float radius = 6.0f, strength = 3.0f;
  isolateLight(light, radius, strength, 0.0f);
  // The caster of face f spans (sc, tc) in [LOW, HIGH]^2 of that face, at distance DIST[f].
  const float LOW = 0.1f, HIGH = 0.6f;
  const float DIST[6] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f};

  Scene scene;
  scene.models.reserve(6);
  for (int f = 0; f < 6; ++f) {
    const glm::vec3 corners[4] = {light + DIST[f] * cubeDirection(f, LOW, LOW),
                                  light + DIST[f] * cubeDirection(f, HIGH, LOW),
                                  light + DIST[f] * cubeDirection(f, HIGH, HIGH),
                                  light + DIST[f] * cubeDirection(f, LOW, HIGH)};
    scene.models.push_back(quadFacing(corners, light));
  }
  Model nothing;
  uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
  pointShadowPass(r.pointShadow.pointShadowFBO, r.pointShadowShader, scene, nothing, r.materialUBO);

  // Texel (column, row) of face coordinate sc or tc.
  auto texel = [](float c) { return static_cast<int>((c + 1.0f) * 0.5f * CUBE_MAP); };
  const int inside = texel(0.35f), mirrored = texel(-0.35f);
  const int lowIn = texel(LOW) + 2, lowOut = texel(LOW) - 3;
  const int highIn = texel(HIGH) - 2, highOut = texel(HIGH) + 2;
  struct Sample {
    int column, row;
    bool covered;
    const char* where;
  } samples[] = {
      {inside, inside, true, "middle of the caster"},
      {highIn, inside, true, "inside its outer edge in s"},
      {highOut, inside, false, "beyond its outer edge in s"},
      {inside, highIn, true, "inside its outer edge in t"},
      {inside, highOut, false, "beyond its outer edge in t"},
      {lowIn, lowIn, true, "inside its inner corner"},
      {lowOut, inside, false, "before its inner edge in s"},
      {inside, lowOut, false, "before its inner edge in t"},
      {mirrored, inside, false, "mirrored in s"},
      {inside, mirrored, false, "mirrored in t"},
  };
  for (int f = 0; f < 6; ++f) {
    const std::vector<float> depth = cubeDepths(0, f);
    const float want = faceDepth(DIST[f], radius);
    for (const Sample& s : samples)
      EXPECT_NEAR(depth[s.row * CUBE_MAP + s.column], s.covered ? want : 1.0f, 1e-4f)
          << "face " << f << ", " << s.where;
  }

  // Receivers behind each caster, beside it, and behind its outer edges in s and in t at a
  // known fraction of a texel: the caster's edges lie on texel boundaries (sc or tc = 0.6 is
  // boundary 400), and the filter weighs the 2 x 2 texels around the lookup bilinearly, so a
  // receiver a fraction f past the last covered texel's centre is lit by f.
  auto atTexel = [](float u) { return (u + 0.5f) / CUBE_MAP * 2.0f - 1.0f; };
  const int edge = texel(HIGH);
  struct Receiver {
    float sc, tc;
    float lit;
    const char* where;
  } receivers[] = {
      {0.35f, 0.35f, 0.0f, "behind the caster"},
      {-0.35f, 0.35f, 1.0f, "beside it"},
      {atTexel(edge - 1 + 0.25f), 0.35f, 0.25f, "a quarter texel past its edge in s"},
      {0.35f, atTexel(edge - 1 + 0.7f), 0.7f, "0.7 texels past its edge in t"},
  };
  std::vector<Probe> probes;
  for (int f = 0; f < 6; ++f)
    for (int k = 0; k < 4; ++k) {
      const glm::vec3 ray = cubeDirection(f, receivers[k].sc, receivers[k].tc);
      probes.push_back(
          {10 + 20 * f, 10 + 20 * k, light + (DIST[f] + 0.5f) * ray, -glm::normalize(ray)});
    }
  const std::vector<float> red = shade(probes);
  for (size_t i = 0; i < probes.size(); ++i) {
    const Receiver& receiver = receivers[i % 4];
    const float d = glm::length(probes[i].position - light);
    EXPECT_NEAR(red[i], srgb(strength * lightFalloff(d, radius) * receiver.lit), ENCODED_TOLERANCE)
        << "face " << i / 4 << ": receiver " << receiver.where;
  }
}

// A caster in the middle of every cascade's slice, the far ones where the demo has none: each
// lands in its own layer at the depth of that cascade's projection, and the receiver behind it
// (further from the sun) is shadowed while its neighbour beside the caster is lit.
TEST_F(OffViewTest, SunCascadesHoldCastersInEverySlice) {
  Renderer& r = *renderer;
  const float sun = 0.75f;
  const glm::vec3 toSun = sunOnly(sun);
  const glm::vec3 across = glm::normalize(glm::cross(toSun, forward()));
  const glm::vec3 along = glm::cross(across, toSun);

  Scene scene;
  scene.models.reserve(4);
  glm::vec3 centres[4];
  for (int c = 0; c < 4; ++c) {
    const float viewDepth = SLICES[c] + 0.4f * (SLICES[c + 1] - SLICES[c]);
    centres[c] = eye() + viewDepth * forward();
    const float h = 0.02f * viewDepth;
    const glm::vec3 corners[4] = {
        centres[c] - h * across - h * along, centres[c] + h * across - h * along,
        centres[c] + h * across + h * along, centres[c] - h * across + h * along};
    scene.models.push_back(quadFacing(corners, centres[c] + toSun));
  }
  Model nothing;
  sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, scene, nothing, r.materialUBO);

  std::vector<Probe> probes;
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE("cascade " + std::to_string(c));
    const glm::vec4 clip = Sun::get()->c_vp(c) * glm::vec4(centres[c], 1.0f);
    const glm::vec3 coord = glm::vec3(clip) * 0.5f + 0.5f;
    ASSERT_TRUE(coord.x > 0 && coord.x < 1 && coord.y > 0 && coord.y < 1);
    const std::vector<float> depth = sunLayer(c);
    const int column = static_cast<int>(coord.x * SUN_MAP),
              row = static_cast<int>(coord.y * SUN_MAP);
    EXPECT_NEAR(depth[row * SUN_MAP + column], coord.z, 1e-4f);

    const float viewDepth = glm::dot(centres[c] - eye(), forward());
    const float h = 0.02f * viewDepth;
    // Behind the caster by a few of its half-widths, and as far beside it.
    probes.push_back({10 + 20 * c, 10, centres[c] - 3.0f * h * toSun, toSun});
    probes.push_back({10 + 20 * c, 30, centres[c] - 3.0f * h * toSun + 3.0f * h * across, toSun});
  }
  const std::vector<float> red = shade(probes);
  for (size_t i = 0; i < probes.size(); ++i)
    EXPECT_NEAR(red[i], i % 2 == 0 ? 0.0f : srgb(sun), ENCODED_TOLERANCE)
        << "cascade " << i / 2 << (i % 2 == 0 ? ": behind the caster" : ": beside it");

  // One wide caster facing the sun through the first slice reaches into every cascade's map
  // at once: each of its triangles must land in all four layers.
  const float w = 200.0f;
  const glm::vec3 wide[4] = {
      centres[0] - w * across - w * along, centres[0] + w * across - w * along,
      centres[0] + w * across + w * along, centres[0] - w * across + w * along};
  Scene wideScene;
  wideScene.models.push_back(quadFacing(wide, centres[0] + toSun));
  sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, wideScene, nothing, r.materialUBO);
  for (int c = 0; c < 4; ++c) {
    // The point of the caster that the sun sees in front of this slice's centre.
    const glm::vec3 onCaster = centres[c] + toSun * glm::dot(centres[0] - centres[c], toSun);
    const glm::vec3 coord =
        glm::vec3(Sun::get()->c_vp(c) * glm::vec4(onCaster, 1.0f)) * 0.5f + 0.5f;
    const std::vector<float> depth = sunLayer(c);
    const int column = static_cast<int>(coord.x * SUN_MAP),
              row = static_cast<int>(coord.y * SUN_MAP);
    EXPECT_NEAR(depth[row * SUN_MAP + column], coord.z, 1e-4f) << "wide caster, cascade " << c;
  }
}

// Casters beyond the near plane of their cascade's box, 300 units towards the sun: each
// still lands in its layer, at depth 0 (clamped, in front of everything in the slice), and
// shadows the receiver behind it while the one beside it stays lit.
TEST_F(OffViewTest, CastersFarSunwardOfTheirSliceStillCast) {
  Renderer& r = *renderer;
  const float sun = 0.75f, sunward = 300.0f;
  const glm::vec3 toSun = sunOnly(sun);
  const glm::vec3 across = glm::normalize(glm::cross(toSun, forward()));
  const glm::vec3 along = glm::cross(across, toSun);

  Scene scene;
  scene.models.reserve(4);
  glm::vec3 middles[4];
  float halves[4];
  for (int c = 0; c < 4; ++c) {
    const float viewDepth = SLICES[c] + 0.4f * (SLICES[c + 1] - SLICES[c]);
    middles[c] = eye() + viewDepth * forward();
    halves[c] = 0.02f * viewDepth;
    const glm::vec3 m = middles[c] + sunward * toSun;
    const float h = halves[c];
    const glm::vec3 corners[4] = {m - h * across - h * along, m + h * across - h * along,
                                  m + h * across + h * along, m - h * across + h * along};
    scene.models.push_back(quadFacing(corners, m + toSun));
  }
  Model nothing;
  sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, scene, nothing, r.materialUBO);
  // The light cubes clip at their near plane; the passes after this one draw unclamped.
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_CLAMP)) << "the sun pass leaves depth clamping on";

  std::vector<Probe> probes;
  for (int c = 0; c < 4; ++c) {
    const glm::mat4& vp = Sun::get()->c_vp(c);
    ASSERT_LT((vp * glm::vec4(middles[c] + sunward * toSun, 1.0f)).z, -1.0f)
        << "cascade " << c << ": the caster lies within the box";
    const glm::vec3 coord = glm::vec3(vp * glm::vec4(middles[c], 1.0f)) * 0.5f + 0.5f;
    const std::vector<float> depth = sunLayer(c);
    const int column = static_cast<int>(coord.x * SUN_MAP),
              row = static_cast<int>(coord.y * SUN_MAP);
    EXPECT_EQ(depth[row * SUN_MAP + column], 0.0f) << "cascade " << c;
    probes.push_back({10 + 20 * c, 10, middles[c], toSun});
    probes.push_back({10 + 20 * c, 30, middles[c] + 3.0f * halves[c] * across, toSun});
  }
  const std::vector<float> red = shade(probes);
  for (size_t i = 0; i < probes.size(); ++i)
    EXPECT_NEAR(red[i], i % 2 == 0 ? 0.0f : srgb(sun), ENCODED_TOLERANCE)
        << "cascade " << i / 2 << (i % 2 == 0 ? ": behind the caster" : ": beside it");
}

// A single-sided quad 0.7 above the demo's floor, under a point light and under the sun,
// wound towards the floor and towards the light: either way the floor below it is in shadow
// and the floor beside it lit, as a surface casts whichever side the light sees.
TEST_F(OffViewTest, SingleSidedQuadShadowsTheFloorWithEitherWinding) {
  Renderer& r = *renderer;
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  const glm::vec3 middle(0.2f, -0.3f, 2.1f);  // the floor lies at y = -1
  const float h = 0.4f;
  const glm::vec3 corners[4] = {middle + glm::vec3(-h, 0, -h), middle + glm::vec3(h, 0, -h),
                                middle + glm::vec3(h, 0, h), middle + glm::vec3(-h, 0, h)};
  const glm::vec3 light = middle + glm::vec3(0.1f, 1.2f, -0.1f);
  const float radius = 6.0f, strength = 1.5f, sun = 0.75f;

  for (bool towardsLight : {true, false}) {
    SCOPED_TRACE(towardsLight ? "wound towards the light" : "wound towards the floor");
    Scene scene;
    scene.models.push_back(quadFacing(corners, middle + up, towardsLight));

    isolateLight(light, radius, strength, 0.0f);
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    pointShadowPass(r.pointShadow.pointShadowFBO, r.pointShadowShader, scene, r.floorQuad,
                    r.materialUBO);
    // Below the quad, on the line from the light through its middle, and a metre beside it.
    const glm::vec3 below = light + (middle - light) * ((-1.0f - light.y) / (middle.y - light.y));
    const glm::vec3 beside = below + glm::vec3(1.0f, 0.0f, 0.0f);
    std::vector<float> red = shade({{10, 10, below, up}, {30, 10, beside, up}});
    const float d = glm::length(light - beside);
    const float cosTheta = glm::dot(up, (light - beside) / d);
    EXPECT_NEAR(red[0], 0.0f, ENCODED_TOLERANCE) << "point light, below the quad";
    EXPECT_NEAR(red[1], srgb(strength * lightFalloff(d, radius) * cosTheta), ENCODED_TOLERANCE)
        << "point light, beside the quad";

    const glm::vec3 toSun = sunOnly(sun);
    sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, scene, r.floorQuad, r.materialUBO);
    const glm::vec3 shaded = middle - toSun * (0.7f / toSun.y);
    red = shade({{10, 10, shaded, up}, {30, 10, shaded + glm::vec3(1.0f, 0.0f, 0.0f), up}});
    EXPECT_NEAR(red[0], 0.0f, ENCODED_TOLERANCE) << "sun, below the quad";
    EXPECT_NEAR(red[1], srgb(sun * toSun.y), ENCODED_TOLERANCE) << "sun, beside the quad";
  }
}

// A light inside a closed box (every face wound outwards, so the light sees only their backs)
// lights nothing outside it; without the box the same receiver is lit.
TEST_F(OffViewTest, ClosedBoxBlocksTheLightInsideIt) {
  Renderer& r = *renderer;
  const glm::vec3 light(0.3f, -0.2f, 2.2f);
  const float radius = 6.0f, strength = 1.5f, h = 0.4f;
  isolateLight(light, radius, strength, 0.0f);
  uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);

  Scene box;
  box.models.reserve(6);
  for (int axis = 0; axis < 3; ++axis)
    for (float side : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f), u(0.0f), v(0.0f);
      n[axis] = side;
      u[(axis + 1) % 3] = h;
      v[(axis + 2) % 3] = h;
      const glm::vec3 c = light + h * n;
      const glm::vec3 corners[4] = {c - u - v, c + u - v, c + u + v, c - u + v};
      box.models.push_back(quadFacing(corners, light + 2.0f * h * n));
    }
  const glm::vec3 up(0.0f, 1.0f, 0.0f), receiver(1.4f, -1.0f, 2.9f);
  const float d = glm::length(light - receiver);
  const float open =
      srgb(strength * lightFalloff(d, radius) * glm::dot(up, (light - receiver) / d));

  Scene empty;
  for (Scene* scene : {&box, &empty}) {
    const bool boxed = scene == &box;
    pointShadowPass(r.pointShadow.pointShadowFBO, r.pointShadowShader, *scene, r.floorQuad,
                    r.materialUBO);
    const float red = shade({{10, 10, receiver, up}})[0];
    EXPECT_NEAR(red, boxed ? 0.0f : open, ENCODED_TOLERANCE) << (boxed ? "boxed" : "open");
  }
}

// The sun filter is a 3 x 3 tent over the texels around the receiver: with t the map
// coordinate in texels minus a half, base = floor(t) and f = t - base, the four texels
// base - 1 .. base + 2 of each axis weigh (1 - f, 1, 1, f), 9 in all over both axes. A caster
// covering every texel before an edge E (all rows, or all columns) leaves the lit fraction
// (sum of the weights of the texels at or past E) / 3. The other cascades' layers are wholly
// in shadow, so a lookup in the wrong layer shows too.
TEST_F(OffViewTest, SunFilterWeighsTexelsByTheirSubTexelDistance) {
  Renderer& r = *renderer;
  const float sun = 0.75f;
  const glm::vec3 toSun = sunOnly(sun);

  struct Case {
    int cascade;
    bool columns;  // the edge runs between columns (true) or rows
    int edge;      // E - base
    float f;
    float lit;
  } cases[] = {
      {0, true, 1, 0.25f, (1.0f + 0.25f) / 3.0f},  // texels base-1, base in shadow
      {0, true, 1, 0.75f, (1.0f + 0.75f) / 3.0f},  // the same edge, the receiver further on
      {1, true, 2, 0.5f, 0.5f / 3.0f},             // only the far texel lit
      {1, false, 0, 0.3f, (2.0f + 0.3f) / 3.0f},   // only the near texel shadowed
      {2, false, 1, 0.2f, (1.0f + 0.2f) / 3.0f},
      {2, true, 3, 0.6f, 0.0f},  // the whole footprint in shadow
      {3, false, 2, 0.7f, 0.7f / 3.0f},
      {3, true, -1, 0.4f, 1.0f},  // the whole footprint lit
  };
  std::vector<float> layer(SUN_MAP * SUN_MAP);
  for (const Case& c : cases) {
    SCOPED_TRACE("cascade " + std::to_string(c.cascade) + (c.columns ? ", columns" : ", rows") +
                 ", edge " + std::to_string(c.edge) + ", f " + std::to_string(c.f));
    const glm::mat4& vp = Sun::get()->c_vp(c.cascade);
    const float viewDepth = SLICES[c.cascade] + 0.4f * (SLICES[c.cascade + 1] - SLICES[c.cascade]);
    const glm::vec4 clip = vp * glm::vec4(eye() + viewDepth * forward(), 1.0f);
    glm::vec3 coord = glm::vec3(clip) * 0.5f + 0.5f;
    float& along = c.columns ? coord.x : coord.y;
    const float base = std::floor(along * SUN_MAP - 0.5f);
    along = (base + c.f + 0.5f) / SUN_MAP;
    const glm::vec4 world = glm::inverse(vp) * glm::vec4(coord * 2.0f - 1.0f, 1.0f);

    const int edge = static_cast<int>(base) + c.edge;
    for (int l = 0; l < 4; ++l) {
      for (int y = 0; y < SUN_MAP; ++y)
        for (int x = 0; x < SUN_MAP; ++x)
          layer[y * SUN_MAP + x] = l != c.cascade || (c.columns ? x : y) < edge ? 0.0f : 1.0f;
      glTextureSubImage3D(r.sunShadow.sunShadowDepth.getHandler(), 0, 0, 0, l, SUN_MAP, SUN_MAP, 1,
                          GL_DEPTH_COMPONENT, GL_FLOAT, layer.data());
    }
    const float red = shade({{400, 300, glm::vec3(world) / world.w, toSun}})[0];
    EXPECT_NEAR(red, srgb(sun * c.lit), ENCODED_TOLERANCE);
  }
}

}  // namespace
