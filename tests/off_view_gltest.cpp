// What the demo's viewpoint never shows: the sky in every direction, light cube faces with
// casters on every axis, sun cascades that the demo leaves empty, both shadow filters'
// weights at known sub-texel positions, ambient occlusion under an orthographic camera and
// normals under unevenly scaled parents. The renderer's own passes run on small synthetic
// inputs (a few casters, G-buffer texels written directly), and the results are compared with
// values worked out from the geometry and GL's cube-map rules.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL  // glm::rotation
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "app/Renderer.h"
#include "gl_fixture.h"
#include "renderer_fixture.h"
#include "sky_faces.h"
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

// The sun's blend and edge fades. A cascade hands over to the next through a smoothstep over
// the last 0.15 of its slice's depth range; its map's weight rises by a smoothstep from 0 at 2
// texels from an edge (closer in, the 3 x 3 tent's 4 x 4 footprint leaves the map) to 1 at 10.
constexpr float BLEND_BAND = 0.15f;
constexpr float FOOTPRINT_MARGIN = 2.0f, EDGE_FADE = 8.0f;

float smoothstepOf(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// The steepest slope of smoothstep(e0, e1, x) is 1.5 / (e1 - e0), at the middle.
constexpr float SMOOTHSTEP_SLOPE = 1.5f;

float bandWidth(int cascade) {
  return BLEND_BAND * (SLICES[cascade + 1] - SLICES[cascade]);
}

// Where a world point falls in cascade k's map: x and y across it in [0, 1], z its depth.
glm::vec3 mapCoord(int k, glm::vec3 world) {
  const glm::vec4 clip = Sun::get()->c_vp(k) * glm::vec4(world, 1.0f);
  return glm::vec3(clip) * 0.5f + 0.5f;
}

float texelsFromEdge(glm::vec3 coord) {
  return std::min({coord.x, 1.0f - coord.x, coord.y, 1.0f - coord.y}) * SUN_MAP;
}

float mapWeight(glm::vec3 coord) {
  return smoothstepOf(FOOTPRINT_MARGIN, FOOTPRINT_MARGIN + EDGE_FADE, texelsFromEdge(coord));
}

// The exact inverse of srgb().
float linearOf(float e) {
  return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}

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
class OffViewTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    // Camera, sun and lights are process-wide: what a test changes goes back afterwards.
    rotation = Camera::current()->c_rotation();
    sunColour = Sun::get()->c_color();
    sunDirection = Sun::get()->c_direction();
    for (int i = 0; i < Light::getCount(); ++i) {
      const Light* light = Light::findByIndex(static_cast<unsigned>(i));
      saved.push_back({light->c_position(), light->c_color(), light->c_radius(), light->c_angle()});
    }
  }

  void TearDown() override {
    if (!renderer) return;
    Camera::current()->e_rotation() = rotation;
    Sun::get()->e_color() = sunColour;
    Sun::get()->e_direction() = sunDirection;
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

  // Only the sun shines, at `strength`; the unit direction towards it and two unit axes across
  // its light, one of them across the camera's view.
  struct SunAxes {
    glm::vec3 toSun, across, along;
  };
  static SunAxes sunAxesOnly(float strength) {
    const glm::vec3 toSun = sunOnly(strength);
    const glm::vec3 across = glm::normalize(glm::cross(toSun, forward()));
    return {toSun, across, glm::cross(across, toSun)};
  }

  // A square of half-width `half` around `middle`, square to the sun's light and facing it.
  static Model squareFacingTheSun(const SunAxes& sun, glm::vec3 middle, float half) {
    const glm::vec3 u = half * sun.across, v = half * sun.along;
    const glm::vec3 corners[4] = {middle - u - v, middle + u - v, middle + u + v, middle - u + v};
    return quadFacing(corners, middle + sun.toSun);
  }

  // The depth cascade `layer` holds at the texel under map coordinates `coord` (x, y in [0, 1]).
  static float sunDepthAt(int layer, glm::vec3 coord) {
    const std::vector<float> depth = sunLayer(layer);
    const int column = static_cast<int>(coord.x * SUN_MAP),
              row = static_cast<int>(coord.y * SUN_MAP);
    return depth[row * SUN_MAP + column];
  }

  static std::vector<float> shade(const std::vector<Probe>& probes) {
    Renderer& r = *renderer;
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    return shadeProbes(r, probes);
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
  glm::vec3 sunColour, sunDirection;
  std::vector<SavedLight> saved;
};

// The camera turned to each axis, with a view wider than a face, sees the sky face GL's cube-map
// rules pick for every direction of a grid over that face, from corner to corner, so both
// triangles of every face of the cube mesh and the seams between them are checked, the right
// way round: the expected colour is read from the generated face image itself at the texel
// those rules name.
TEST_F(OffViewTest, SkyShowsEveryFaceTheRightWayRound) {
  Renderer& r = *renderer;
  static const SkyFaces sky;
  ASSERT_TRUE(sky.error.empty()) << sky.error;
  const char* const names[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
  // Bilinear, clamped to the face, as the sky cube is filtered.
  auto expected = [&](glm::vec3 direction) {
    float s = 0, t = 0;
    const int f = cubeFaceOf(direction, s, t);
    return glm::vec3(sky.face[f].bilinear(s, t) / 255.0);
  };

  // tan(50 degrees) > 1: the whole face and a margin of its neighbours are on the screen.
  {
    Camera wide(static_cast<float>(SCREEN_WIDTH) / SCREEN_HEIGHT, glm::vec3(0.0f), glm::vec3(0.0f),
                100.0f);
    const UseCamera chosen(wide);
    for (int f = 0; f < 6; ++f) {
      SCOPED_TRACE(std::string("looking towards ") + names[f]);
      // The camera looks along its local -Z.
      wide.e_rotation() = glm::rotation(glm::vec3(0, 0, -1), FACE_AXES[f]);
      uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
      ASSERT_GT(glm::dot(forward(), FACE_AXES[f]), 0.999f);
      FBO::useDefault(GL_FRAMEBUFFER);
      glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      skyboxPass(r.skyboxShader, r.skyboxTexture, r.skyboxCube);
      const std::vector<float> picture = readPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);

      const glm::mat4 toClip = wide.getProjection() * glm::mat4(glm::mat3(wide.getView()));
      const glm::mat4 toWorld = glm::inverse(toClip);
      float worst = 0.0f;
      glm::vec2 worstAt(0.0f);
      constexpr int STEPS = 40;  // face coordinates -1 to 1 in steps of 0.05, edges included
      for (int i = 0; i <= STEPS; ++i)
        for (int j = 0; j <= STEPS; ++j) {
          const float sc = -1.0f + 2.0f * i / STEPS, tc = -1.0f + 2.0f * j / STEPS;
          const glm::vec4 clip = toClip * glm::vec4(cubeDirection(f, sc, tc), 1.0f);
          const int x =
              static_cast<int>(std::floor((clip.x / clip.w * 0.5f + 0.5f) * SCREEN_WIDTH));
          const int y =
              static_cast<int>(std::floor((clip.y / clip.w * 0.5f + 0.5f) * SCREEN_HEIGHT));
          ASSERT_TRUE(x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT)
              << sc << ", " << tc;
          // The pixel's own direction, which lies within a pixel of the grid point.
          const glm::vec2 ndc((x + 0.5f) / SCREEN_WIDTH * 2 - 1,
                              (y + 0.5f) / SCREEN_HEIGHT * 2 - 1);
          const glm::vec4 far = toWorld * glm::vec4(ndc, 1.0f, 1.0f);
          const glm::vec3 want = expected(glm::vec3(far) / far.w);
          const float* got = &picture[(y * SCREEN_WIDTH + x) * 4];
          const float diff = std::max(
              {std::abs(got[0] - want.r), std::abs(got[1] - want.g), std::abs(got[2] - want.b)});
          if (diff > worst) {
            worst = diff;
            worstAt = glm::vec2(sc, tc);
          }
        }
      // The texels reach the screen unchanged: llvmpipe and zink stay within one level of the
      // bilinear value, while a wrong face, a flip or a gap between triangles is tens of
      // levels off.
      EXPECT_LT(worst, 4.0f / 255.0f)
          << "worst difference " << worst * 255.0f << " levels, at face coordinates " << worstAt.x
          << ", " << worstAt.y;
    }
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
  const SunAxes axes = sunAxesOnly(sun);
  const glm::vec3 toSun = axes.toSun, across = axes.across;

  Scene scene;
  scene.models.reserve(4);
  glm::vec3 centres[4];
  for (int c = 0; c < 4; ++c) {
    const float viewDepth = SLICES[c] + 0.4f * (SLICES[c + 1] - SLICES[c]);
    centres[c] = eye() + viewDepth * forward();
    scene.models.push_back(squareFacingTheSun(axes, centres[c], 0.02f * viewDepth));
  }
  Model nothing;
  sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, scene, nothing, r.materialUBO);

  std::vector<Probe> probes;
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE("cascade " + std::to_string(c));
    const glm::vec4 clip = Sun::get()->c_vp(c) * glm::vec4(centres[c], 1.0f);
    const glm::vec3 coord = glm::vec3(clip) * 0.5f + 0.5f;
    ASSERT_TRUE(coord.x > 0 && coord.x < 1 && coord.y > 0 && coord.y < 1);
    EXPECT_NEAR(sunDepthAt(c, coord), coord.z, 1e-4f);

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
  Scene wideScene;
  wideScene.models.push_back(squareFacingTheSun(axes, centres[0], 200.0f));
  sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, wideScene, nothing, r.materialUBO);
  for (int c = 0; c < 4; ++c) {
    // The point of the caster that the sun sees in front of this slice's centre.
    const glm::vec3 onCaster = centres[c] + toSun * glm::dot(centres[0] - centres[c], toSun);
    const glm::vec3 coord =
        glm::vec3(Sun::get()->c_vp(c) * glm::vec4(onCaster, 1.0f)) * 0.5f + 0.5f;
    EXPECT_NEAR(sunDepthAt(c, coord), coord.z, 1e-4f) << "wide caster, cascade " << c;
  }
}

// Casters beyond the near plane of their cascade's box, 300 units towards the sun: each
// still lands in its layer, at depth 0 (clamped, in front of everything in the slice), and
// shadows the receiver behind it while the one beside it stays lit.
TEST_F(OffViewTest, CastersFarSunwardOfTheirSliceStillCast) {
  Renderer& r = *renderer;
  const float sun = 0.75f, sunward = 300.0f;
  const SunAxes axes = sunAxesOnly(sun);
  const glm::vec3 toSun = axes.toSun, across = axes.across;

  Scene scene;
  scene.models.reserve(4);
  glm::vec3 middles[4];
  float halves[4];
  for (int c = 0; c < 4; ++c) {
    const float viewDepth = SLICES[c] + 0.4f * (SLICES[c + 1] - SLICES[c]);
    middles[c] = eye() + viewDepth * forward();
    halves[c] = 0.02f * viewDepth;
    scene.models.push_back(squareFacingTheSun(axes, middles[c] + sunward * toSun, halves[c]));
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
    EXPECT_EQ(sunDepthAt(c, coord), 0.0f) << "cascade " << c;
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

// A layer pattern repeating every three texels, lit (depth 1) where column % 3 < columns and
// row % 3 < rows and in shadow (depth 0) elsewhere. The tent weighs four neighbouring texels
// of each axis by (1 - f, 1, 1, f), and the first and the last of them hold the same here, so
// the lit fraction is columns * rows / 9 wherever the point lies.
struct Pattern {
  int columns, rows;
  float lit() const { return static_cast<float>(columns * rows) / 9.0f; }
};

// What the four cascades' maps give alone. The first gives each cascade a value of its own,
// none of them "lit" (what lies past the last one), so a point that reads the wrong cascade
// shows; the other two light and shadow every cascade in turn.
struct Fill {
  Pattern cascades[4];
  const char* name;
};
const Fill FILLS[] = {
    {{{0, 3}, {2, 3}, {1, 3}, {1, 1}}, "0, 2/3, 1/3, 1/9"},
    {{{3, 3}, {0, 3}, {3, 3}, {0, 3}}, "lit, shadow, lit, shadow"},
    {{{0, 3}, {3, 3}, {0, 3}, {3, 3}}, "shadow, lit, shadow, lit"},
};

class SunCascadeBlendTest : public OffViewTest {
 protected:
  static void fillSunLayers(const Fill& fill) {
    std::vector<float> layer(SUN_MAP * SUN_MAP);
    for (int l = 0; l < 4; ++l) {
      const Pattern& p = fill.cascades[l];
      for (int y = 0; y < SUN_MAP; ++y)
        for (int x = 0; x < SUN_MAP; ++x)
          layer[y * SUN_MAP + x] = x % 3 < p.columns && y % 3 < p.rows ? 1.0f : 0.0f;
      glTextureSubImage3D(renderer->sunShadow.sunShadowDepth.getHandler(), 0, 0, 0, l, SUN_MAP,
                          SUN_MAP, 1, GL_DEPTH_COMPONENT, GL_FLOAT, layer.data());
    }
  }

  static float viewDepth(glm::vec3 world) { return glm::dot(world - eye(), forward()); }

  static int cascadeOf(float depth) {
    int c = 0;
    while (c < 4 && depth >= SLICES[c + 1]) ++c;
    return c;
  }

  // value(k) of the chain of cascades that slice `slice` reads at `world`: with w(k) the
  // point's weight in cascade k's map, value(k) = mix(value(k + 1), lit(k), w(k)), and where no
  // map from k on reaches, value(4) = mix(1, lit(slice - 1), w(slice - 1)): the finer map before
  // the slice, whose box holds the slice's start, or lit for the first slice and past the last.
  static float chained(const Fill& fill, glm::vec3 world, int k, int slice) {
    if (k == 4)
      return slice == 0 || slice == 4 ? 1.0f
                                      : glm::mix(1.0f, fill.cascades[slice - 1].lit(),
                                                 mapWeight(mapCoord(slice - 1, world)));
    return glm::mix(chained(fill, world, k + 1, slice), fill.cascades[k].lit(),
                    mapWeight(mapCoord(k, world)));
  }

  // The lit fraction the sun shadow must give at `world`: in its own slice c,
  // mix(value(c), next, blend) with next the chain of slice c + 1 from c + 1 on (lit after the
  // last slice), blend rising by a smoothstep over the band at the slice's far end.
  static float expectedLit(const Fill& fill, glm::vec3 world) {
    const float depth = viewDepth(world);
    const int c = cascadeOf(depth);
    if (c == 4) return 1.0f;
    const float blend = smoothstepOf(SLICES[c + 1] - bandWidth(c), SLICES[c + 1], depth);
    return glm::mix(chained(fill, world, c, c), chained(fill, world, c + 1, c + 1), blend);
  }

  // Probes at the window's pixels in order, every one facing the sun, so the receiver's offset
  // along its normal moves it only in the maps' depth.
  static std::vector<Probe> probesAt(const std::vector<glm::vec3>& points, glm::vec3 toSun) {
    std::vector<Probe> probes;
    for (size_t i = 0; i < points.size(); ++i)
      probes.push_back({static_cast<int>(i % SCREEN_WIDTH), static_cast<int>(i / SCREEN_WIDTH),
                        points[i], toSun});
    return probes;
  }
};

// Lines of receivers along view rays through each band (the last one fading into no shadow),
// at the view's centre and a few pixels inside its edges and corners, where the next cascade's
// map may not reach the band and the point's own map runs out: every receiver shows the
// chained value, the centre shows the own cascade at the band's start and the next one at its
// end, and no two neighbours differ by more than the fades' slopes allow over their spacing.
// The demo's sun lights from above and behind, so the next maps run out at the view's bottom;
// a sun to one side makes them run out at its left; with a sun ahead, the bands reach past
// the next maps' far planes.
TEST_F(SunCascadeBlendTest, BandsFadeWithoutASeamAcrossTheView) {
  const float sun = 0.75f;
  const glm::mat4 toWorld = glm::inverse(Camera::current()->getVP());
  struct Line {
    glm::vec2 ndc;
    const char* where;
  } lines[] = {
      {{0.0f, 0.0f}, "centre"},
      {{-0.99f, 0.0f}, "left edge"},
      {{0.99f, 0.0f}, "right edge"},
      {{0.0f, 0.99f}, "top edge"},
      {{0.0f, -0.99f}, "bottom edge"},
      {{-0.99f, 0.99f}, "top left corner"},
      {{0.99f, 0.99f}, "top right corner"},
      {{-0.99f, -0.99f}, "bottom left corner"},
      {{0.99f, -0.99f}, "bottom right corner"},
  };
  constexpr int LINES = sizeof(lines) / sizeof(lines[0]);
  // Each line runs from a quarter of the band's width before it to a quarter past its end.
  constexpr int SAMPLES = 400;
  auto depthAt = [](int band, int i) {
    const float w = bandWidth(band);
    return SLICES[band + 1] - 1.25f * w + 1.5f * w * static_cast<float>(i) / (SAMPLES - 1);
  };
  std::vector<glm::vec3> points;
  for (int band = 0; band < 4; ++band)
    for (const Line& line : lines) {
      const glm::vec4 far = toWorld * glm::vec4(line.ndc, 1.0f, 1.0f);
      const glm::vec3 ray = glm::vec3(far) / far.w - eye();
      for (int i = 0; i < SAMPLES; ++i)
        points.push_back(eye() + ray * (depthAt(band, i) / glm::dot(ray, forward())));
    }
  // The centre line's band start and end, checked against the fills alone.
  const int ends = static_cast<int>(points.size());
  for (int band = 0; band < 4; ++band) {
    const float end = SLICES[band + 1];
    for (float depth : {end - bandWidth(band), end - 1e-4f * bandWidth(band)})
      points.push_back(eye() + depth * forward());
  }
  // The encoded value is within the tolerance of the exact one, so the linear value within
  // the step of the curve over it.
  auto slack = [](float e) {
    return linearOf(std::min(e + ENCODED_TOLERANCE, 1.0f)) - linearOf(e);
  };

  struct Direction {
    glm::vec3 towards;
    const char* name;
    bool missing[LINES];  // lines along which the next map does not reach all of a band
    bool beyond;          // bands that reach past the next map's far plane
  } directions[] = {
      {{0.0f, 1.0f, -1.0f}, "the demo's sun", {0, 0, 0, 0, 1, 0, 0, 1, 1}, false},
      {{1.0f, 1.0f, 0.5f}, "a sun to the side", {0, 1, 0, 0, 0, 1, 0, 1, 0}, false},
      {{0.0f, 0.5f, 1.0f}, "a sun ahead", {0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
  };
  for (const Direction& s : directions) {
    SCOPED_TRACE(s.name);
    Sun::get()->e_direction() = s.towards;
    const glm::vec3 toSun = sunOnly(sun);
    const std::vector<Probe> probes = probesAt(points, toSun);
    // A map's texels in shadow shadow a receiver only behind its near plane by more than the
    // receiver's offset and bias (under two texels' length, in these maps well under 0.002 of
    // the depth range); with the sun ahead, the far ends of the slices touch the near planes.
    std::vector<bool> shown(points.size(), true);
    for (size_t i = 0; i < points.size(); ++i)
      for (int k = 0; k < 4; ++k)
        if (mapWeight(mapCoord(k, points[i])) > 0.0f && mapCoord(k, points[i]).z < 0.003f)
          shown[i] = false;

    // The lines must reach where the maps run out, or they would not test it.
    int fadingLines[4] = {}, beyond = 0;
    for (int band = 0; band < 4; ++band)
      for (int l = 0; l < LINES; ++l) {
        int ownFading = 0, nextMissing = 0;
        for (int i = 0; i < SAMPLES; ++i) {
          const glm::vec3 p = points[(band * LINES + l) * SAMPLES + i];
          const float depth = viewDepth(p);
          if (cascadeOf(depth) != band || depth < SLICES[band + 1] - bandWidth(band)) continue;
          const float own = mapWeight(mapCoord(band, p));
          if (own > 0.0f && own < 1.0f) ++ownFading;
          if (band < 3 && mapWeight(mapCoord(band + 1, p)) == 0.0f) ++nextMissing;
          for (int k = band + 1; k < 4; ++k)
            if (mapWeight(mapCoord(k, p)) > 0.0f && mapCoord(k, p).z > 1.0f) ++beyond;
        }
        if (ownFading > 0) ++fadingLines[band];
        if (band < 3) {
          EXPECT_EQ(nextMissing > 0, s.missing[l])
              << "band " << band << ", " << lines[l].where << ": " << nextMissing
              << " receivers where the next map does not reach";
        }
      }
    for (int band = 0; band < 4; ++band)
      EXPECT_GE(fadingLines[band], 3) << "band " << band << ": its map fades along too few lines";
    EXPECT_EQ(beyond > 0, s.beyond) << beyond << " receivers beyond the next map's far plane";

    for (const Fill& fill : FILLS) {
      SCOPED_TRACE(std::string("cascades ") + fill.name);
      fillSunLayers(fill);
      const std::vector<float> red = shade(probes);
      for (int band = 0; band < 4; ++band) {
        const float next = band < 3 ? fill.cascades[band + 1].lit() : 1.0f;
        EXPECT_NEAR(red[ends + 2 * band], srgb(sun * fill.cascades[band].lit()), ENCODED_TOLERANCE)
            << "band " << band << " starts with its own cascade at the centre";
        EXPECT_NEAR(red[ends + 2 * band + 1], srgb(sun * next), ENCODED_TOLERANCE)
            << "band " << band << " ends with the next cascade at the centre";
      }
      for (int band = 0; band < 4; ++band)
        for (int l = 0; l < LINES; ++l) {
          const int first = (band * LINES + l) * SAMPLES;
          float worstValue = 0.0f, worstStep = 0.0f;
          int atValue = first, atStep = first + 1;
          for (int i = first; i < first + SAMPLES; ++i) {
            if (!shown[i]) continue;
            const float off =
                std::abs(red[i] - srgb(sun * expectedLit(fill, points[i]))) - ENCODED_TOLERANCE;
            if (off > worstValue) worstValue = off, atValue = i;
            if (i == first || !shown[i - 1]) continue;
            // A step changes the lit fraction by at most the blend's slope over the depth
            // moved plus, for each map whose weight is fading, the edge fade's slope over the
            // texels moved (the finer map before the slice included, where the chains end):
            // every value in the chain lies in [0, 1].
            const glm::vec3 a = points[i - 1], b = points[i];
            const int own = std::min(cascadeOf(viewDepth(a)), 3);
            float bound = SMOOTHSTEP_SLOPE * std::abs(viewDepth(b) - viewDepth(a)) / bandWidth(own);
            for (int k = std::max(own - 1, 0); k < 4; ++k) {
              const glm::vec3 ca = mapCoord(k, a), cb = mapCoord(k, b);
              const float wa = mapWeight(ca), wb = mapWeight(cb);
              if (wa == wb && (wa == 0.0f || wa == 1.0f)) continue;
              const glm::vec2 moved = glm::abs(glm::vec2(cb - ca)) * static_cast<float>(SUN_MAP);
              bound += SMOOTHSTEP_SLOPE / EDGE_FADE * std::max(moved.x, moved.y);
            }
            const float step = std::abs(linearOf(red[i]) - linearOf(red[i - 1])) - slack(red[i]) -
                               slack(red[i - 1]);
            if (step / sun - bound > worstStep) worstStep = step / sun - bound, atStep = i;
          }
          EXPECT_LE(worstValue, 0.0f)
              << "band " << band << ", " << lines[l].where << ": at depth "
              << viewDepth(points[atValue]) << " got " << red[atValue] * 255.0f << ", want "
              << srgb(sun * expectedLit(fill, points[atValue])) * 255.0f << " (of 255)";
          EXPECT_LE(worstStep, 0.0f)
              << "band " << band << ", " << lines[l].where << ": a jump at depth "
              << viewDepth(points[atStep]) << ", from " << red[atStep - 1] * 255.0f << " to "
              << red[atStep] * 255.0f << " (of 255)";
        }
    }
  }
}

// Receivers in each cascade's slice, before its band, placed by their point in its map: in the
// middle, and at each of the map's four edges at given distances in texels: past the end of
// the edge fade (the cascade alone), half-way through it, just inside the footprint margin
// and just outside it (the coarser cascades alone). Each cascade is lit and in shadow in turn.
TEST_F(SunCascadeBlendTest, EachMapIsReadUpToItsFootprintMargin) {
  const float sun = 0.75f;
  const glm::vec3 toSun = sunOnly(sun);
  struct Edge {
    glm::vec2 inward;  // from the edge into the map
    const char* where;
  } edges[] = {{{1, 0}, "left edge"},
               {{-1, 0}, "right edge"},
               {{0, 1}, "bottom edge"},
               {{0, -1}, "top edge"}};
  // smoothstep(2, 10, d): 1 from 10 texels on, 0.5 at 6, 3 t^2 - 2 t^3 with t = 1/32 at 2.25.
  struct Distance {
    float texels, weight;
  } distances[] = {{10.25f, 1.0f}, {6.0f, 0.5f}, {2.25f, 0.0028687f}, {1.75f, 0.0f}};
  struct Row {
    int cascade;
    std::string where;
    float weight;
  };
  std::vector<Row> rows;
  std::vector<glm::vec3> points;
  for (int k = 0; k < 4; ++k) {
    const glm::mat4 fromMap = glm::inverse(Sun::get()->c_vp(k));
    auto at = [&](glm::vec3 coord) {
      const glm::vec4 w = fromMap * glm::vec4(coord * 2.0f - 1.0f, 1.0f);
      return glm::vec3(w) / w.w;
    };
    // The point at map x and y whose view depth lies a fraction of the slice in, before the
    // band, with its depth in the map between 0.05 and 0.95.
    auto place = [&](glm::vec2 uv, const std::string& where, float weight) {
      for (float fraction : {0.4f, 0.6f, 0.8f, 0.2f}) {
        const float want = SLICES[k] + fraction * (SLICES[k + 1] - SLICES[k]);
        const float d0 = viewDepth(at({uv, 0.0f})), d1 = viewDepth(at({uv, 1.0f}));
        const float z = (want - d0) / (d1 - d0);
        if (z < 0.05f || z > 0.95f) continue;
        rows.push_back({k, where, weight});
        points.push_back(at({uv, z}));
        return;
      }
      ADD_FAILURE() << "cascade " << k << ", " << where << ": no such point in the slice";
    };
    place(glm::vec2(0.5f), "middle", 1.0f);
    for (const Edge& edge : edges)
      for (const Distance& d : distances) {
        glm::vec2 uv(0.5f);
        if (edge.inward.x != 0) uv.x = edge.inward.x > 0 ? 0.0f : 1.0f;
        if (edge.inward.y != 0) uv.y = edge.inward.y > 0 ? 0.0f : 1.0f;
        uv += edge.inward * d.texels / static_cast<float>(SUN_MAP);
        place(uv, edge.where + (", " + std::to_string(d.texels)) + " texels in", d.weight);
      }
  }
  const std::vector<Probe> probes = probesAt(points, toSun);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("cascade " + std::to_string(rows[i].cascade) + ", " + rows[i].where);
    ASSERT_NEAR(mapWeight(mapCoord(rows[i].cascade, points[i])), rows[i].weight, 1e-4f);
    ASSERT_EQ(cascadeOf(viewDepth(points[i])), rows[i].cascade);
  }

  for (const Fill& fill : FILLS) {
    SCOPED_TRACE(std::string("cascades ") + fill.name);
    fillSunLayers(fill);
    const std::vector<float> red = shade(probes);
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      const float lit = glm::mix(chained(fill, points[i], row.cascade + 1, row.cascade),
                                 fill.cascades[row.cascade].lit(), row.weight);
      EXPECT_NEAR(red[i], srgb(sun * lit), ENCODED_TOLERANCE)
          << "cascade " << row.cascade << ", " << row.where;
    }
  }
}

}  // namespace

// A box standing on a floor, seen from above at 45 degrees through an orthographic camera and
// through a perspective one at the same place: the raw occlusion term of the real geometry and
// occlusion passes. Flat open surfaces (farther than two sampling radii from the crease where
// the box meets the floor) must come out unoccluded under both projections, while the crease
// itself is still found.
TEST_F(OffViewTest, OcclusionDarkensOnlyCreasesUnderBothProjections) {
  Renderer& r = *renderer;
  const float HALF = 0.25f, HEIGHT = 0.5f;
  Mesh floor, box;
  floor.quad({-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}, {0, 1, 0});
  box.box({-HALF, 0, -HALF}, {HALF, HEIGHT, HALF});
  Scene scene;
  scene.models.reserve(2);
  scene.models.push_back(floor.model());
  scene.models.push_back(box.model());

  // World distance from the crease: along the floor to the box's foot, up the box's sides.
  auto creaseDistance = [&](glm::vec3 p) {
    if (p.y > 1e-3f) return p.y;
    const float dx = std::max(std::abs(p.x) - HALF, 0.0f),
                dz = std::max(std::abs(p.z) - HALF, 0.0f);
    return std::sqrt(dx * dx + dz * dz);
  };
  const float RADIUS = 0.05f;  // the sampling radius of the occlusion block

  struct View {
    const char* name;
    Camera camera;
  };
  const glm::vec3 eye(0.3f, 2.0f, 2.0f), back(0, 1, 1), euler(-45, 0, 0);
  View views[] = {
      {"orthographic", Camera(static_cast<float>(SCREEN_WIDTH), SCREEN_HEIGHT, eye, euler)},
      {"orthographic from farther back",
       Camera(static_cast<float>(SCREEN_WIDTH), SCREEN_HEIGHT, eye + 30.0f * back, euler)},
      {"perspective", Camera(static_cast<float>(SCREEN_WIDTH) / SCREEN_HEIGHT, eye, euler, 60)},
  };
  for (View& v : views) {
    SCOPED_TRACE(v.name);
    const UseCamera chosen(v.camera);
    drawSceneAndOcclusion(r, scene);
    std::vector<float> occlusion(SCREEN_WIDTH * SCREEN_HEIGHT);
    std::vector<glm::vec3> position(SCREEN_WIDTH * SCREEN_HEIGHT);
    glGetTextureImage(r.ssao.texture.getHandler(), 0, GL_RED, GL_FLOAT,
                      static_cast<GLsizei>(occlusion.size() * sizeof(float)), occlusion.data());
    glGetTextureImage(r.gbuffer.gPosition.getHandler(), 0, GL_RGB, GL_FLOAT,
                      static_cast<GLsizei>(position.size() * sizeof(glm::vec3)), position.data());

    int open = 0, darkOpen = 0, crease = 0;
    float creaseSum = 0.0f, openSum = 0.0f;
    for (size_t i = 0; i < occlusion.size(); ++i) {
      const float d = creaseDistance(position[i]);
      if (d > 2 * RADIUS) {
        ++open;
        openSum += occlusion[i];
        if (occlusion[i] < 0.5f) ++darkOpen;
      } else if (d < 0.1f * RADIUS) {
        ++crease;
        creaseSum += occlusion[i];
      }
    }
    ASSERT_GT(open, SCREEN_WIDTH * SCREEN_HEIGHT / 2);
    ASSERT_GT(crease, 50);
    EXPECT_EQ(darkOpen, 0) << "open pixels below 0.5, of " << open;
    EXPECT_GT(openSum / open, 0.999f);
    // At the crease a good part of each hemisphere lies inside the box or under the floor,
    // though the bias drops the samples nearest the surface: llvmpipe gives 0.89 under every
    // projection here, a bias that grows with an orthographic camera's distance 0.99.
    EXPECT_LT(creaseSum / crease, 0.95f) << "mean over " << crease << " crease pixels";
  }
}

// A flat quad under parents that scale it unevenly, mirror it and turn it: the geometry pass
// must store the surface's own normal, which the G-buffer's positions show, the finite
// differences of the stored world positions across the quad, turned towards the camera.
TEST_F(OffViewTest, GeometryNormalsStayPerpendicularUnderScaledParents) {
  Renderer& r = *renderer;
  const glm::quat TURN_Y = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0));
  const glm::quat TILT_X = glm::angleAxis(glm::radians(20.0f), glm::vec3(1, 0, 0));
  struct Case {
    const char* catches;
    glm::quat outerRotation;
    glm::vec3 innerScale;
    glm::quat modelRotation;
    glm::vec3 a, b;  // the quad's half edges; its normal is a x b, facing the camera
  };
  const glm::quat NONE(1, 0, 0, 0);
  const Case cases[] = {
      {"normals through the model matrix", NONE, {1, 3, 1}, NONE, {1, 0, 0}, {0, 1, 1}},
      {"the scale applied after the turns", TURN_Y, {1, 3, 0.5f}, TILT_X, {1, 0, 0}, {0, 1, 1}},
      {"a mirroring scale", NONE, {-2, 1, 1}, NONE, {1, 0, -1}, {0, 1, 0}},
  };
  Camera camera(static_cast<float>(SCREEN_WIDTH) / SCREEN_HEIGHT, glm::vec3(0, 0, 3), glm::vec3(0),
                60);
  const UseCamera chosen(camera);
  uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
  glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catches);
    Node outer;
    Node inner(&outer);
    outer.e_rotation() = c.outerRotation;
    inner.e_scale() = c.innerScale;
    Mesh mesh;
    const glm::vec3 n = glm::normalize(glm::cross(c.a, c.b));
    mesh.quad(-c.a - c.b, c.a - c.b, c.a + c.b, -c.a + c.b, n);
    Scene scene;
    scene.models.push_back(mesh.model(&inner));
    scene.models[0].e_rotation() = c.modelRotation;
    Model nothing;
    geometryPass(r.gbuffer.gbuffer, r.gShader, scene, nothing, r.materialUBO);

    const int cx = SCREEN_WIDTH / 2, cy = SCREEN_HEIGHT / 2, k = 20;
    auto positionAt = [&](int x, int y) {
      glm::vec3 p;
      glGetTextureSubImage(r.gbuffer.gPosition.getHandler(), 0, x, y, 0, 1, 1, 1, GL_RGB, GL_FLOAT,
                           sizeof p, &p);
      return p;
    };
    glm::vec3 want = glm::normalize(glm::cross(positionAt(cx + k, cy) - positionAt(cx - k, cy),
                                               positionAt(cx, cy + k) - positionAt(cx, cy - k)));
    if (glm::dot(want, camera.c_position() - positionAt(cx, cy)) < 0) want = -want;
    glm::vec3 got;
    glGetTextureSubImage(r.gbuffer.gNormal.getHandler(), 0, cx, cy, 0, 1, 1, 1, GL_RGB, GL_FLOAT,
                         sizeof got, &got);
    // Half floats keep each component to 2.5e-4; a normal carried by the model matrix is off
    // by tens of degrees in these cases, a mirrored one points away.
    EXPECT_NEAR(glm::length(got), 1.0f, 2e-3f);
    EXPECT_GT(glm::dot(glm::normalize(got), want), 0.9999f)
        << "stored " << got.x << ", " << got.y << ", " << got.z << " against " << want.x << ", "
        << want.y << ", " << want.z;
  }
}
