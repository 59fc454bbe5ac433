// The lights' shadows as receivers see them through the lighting pass, where the demo's
// viewpoint never looks: a caster on every axis of a light's cube, so that each face must hold
// the depth of its own projection where GL's cube-map rules put the caster; a light shut in a
// closed box; and a single-sided quad over the floor, wound either way, which must shadow it
// under a point light and under the sun alike. Casters are drawn by the real shadow passes;
// receivers are G-buffer texels written directly, and each value is worked out from the face
// projections, the bilinear filter and the light's falloff.
#include <algorithm>
#include <vector>

#include <glm/glm.hpp>

#include "app/Renderer.h"
#include "cube_faces.h"
#include "renderer_fixture.h"
#include "shadow_fixture.h"
#include "shadow_maps.h"
#include "view/Light.h"

namespace {

// The light falloff the lighting pass must apply: 1 / (1 + y d + z d^2) with y = 4.5 / r and
// z = 81 / r^2, brought to zero at the radius r by the window (1 - (d / r)^4)^2.
float lightFalloff(float d, float radius) {
  const float y = 4.5f / radius, z = 81.0f / (radius * radius);
  const float ratio = d / radius;
  const float window = std::max(0.0f, 1.0f - ratio * ratio * ratio * ratio);
  return window * window / (1.0f + y * d + z * d * d);
}

// Depth a perspective face projection stores for a point at distance `z` along its axis.
float faceDepth(float z, float radius) {
  return radius * (z - FACE_NEAR) / (z * (radius - FACE_NEAR));
}

class PointShadowTest : public ShadowTest {
 protected:
  // Face `face` of cube `cube` of the lights' shadow map, bottom row (t = 0) first.
  static std::vector<float> cubeDepths(int cube, int face) {
    std::vector<float> depth(CUBE_MAP * CUBE_MAP);
    glGetTextureSubImage(renderer->pointShadow.pointShadowDepth.getHandler(), 0, 0, 0,
                         6 * cube + face, CUBE_MAP, CUBE_MAP, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                         static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
    return depth;
  }
};

// One caster per axis of light 0, each at its own distance and covering one corner region of
// its face, so a face in the wrong slot shows the wrong depth and a turned face moves the
// caster: the cube faces hold the depth of the face projection perspective(90 degrees, 1, 0.1,
// radius) where GL's cube-map rules put the caster, and 1.0 beside it. The lighting pass then
// shades receivers behind, beside and just past the edges of each caster.
TEST_F(PointShadowTest, LightCubeFacesShadowEveryAxis) {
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

// A single-sided quad 0.7 above the demo's floor, under a point light and under the sun,
// wound towards the floor and towards the light: either way the floor below it is in shadow
// and the floor beside it lit, as a surface casts whichever side the light sees.
TEST_F(PointShadowTest, SingleSidedQuadShadowsTheFloorWithEitherWinding) {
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
TEST_F(PointShadowTest, ClosedBoxBlocksTheLightInsideIt) {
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

}  // namespace
