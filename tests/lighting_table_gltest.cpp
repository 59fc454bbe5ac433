// The lighting pass as a function of its inputs: point lights across their radius, spot cones
// from one degree across to none, ambient light from up to down with occlusion, highlights
// over the range of exponents, and the tone curve and output encoding from black to far over
// one. G-buffer texels are written directly, the shadow maps hold nothing, and each texel's
// colour is compared with tests/tables/lighting_table.inc, which tests/tables/lighting_table.py
// works out from the lighting model docs/frame.md states.
#include <cmath>
#include <string>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL  // glm::rotation
#include <glm/glm.hpp>
#include <glm/gtx/quaternion.hpp>

#include "app/Renderer.h"
#include "gl_fixture.h"
#include "renderer_fixture.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

namespace {

struct LightingTexel {
  const char* name;
  glm::vec3 position, normal, kd;
  float p;
  glm::vec3 ka;
  float ks, occlusion;
  glm::vec3 expected;  // sRGB-encoded output, 0 to 1
};

// One lighting pass: the sun, light 0 (light 1 dark) and the texels it shades.
struct LightingGroup {
  const char* name;
  glm::vec3 sunDirection, sunColour;
  glm::vec3 lightPosition, lightColour;
  float lightRadius, lightAngle;  // the angle is the cone's full opening, 360 for none
  glm::vec3 lightAxis;
  std::vector<LightingTexel> texels;
};

#include "tables/lighting_table.inc"

// Texel i's window pixel: spread over the window, never two on one pixel.
glm::ivec2 pixelOf(size_t i) {
  return {static_cast<int>(13 + (i * 37) % 770), static_cast<int>(11 + (i * 37) / 770 * 17)};
}

class LightingTableTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    // Light 0 is the one under test; light 1 stays dark and far away.
    Camera::current()->e_position() = TABLE_EYE;
    Light* dark = Light::findByIndex(1);
    dark->e_color() = glm::vec3(0.0f);
    dark->e_position() = glm::vec3(0.0f, 1000.0f, 0.0f);
  }

  // A G-buffer of background texels except `texels` (texel i at pixelOf(i)), with their
  // occlusion, shaded by the real lighting pass with the shadow maps as they are; returns each
  // texel's encoded colour.
  static std::vector<glm::vec3> shade(const std::vector<LightingTexel>& texels) {
    Renderer& r = *renderer;
    const float zero[4] = {0, 0, 0, 0}, one = 1.0f;
    GBuffer& g = r.gbuffer;
    for (const Texture* target : {&g.gPosition, &g.gNormal, &g.gDiffuseP, &g.gAmbientSpecular})
      glClearTexImage(target->getHandler(), 0, GL_RGBA, GL_FLOAT, zero);
    glClearTexImage(r.ssaoBlur.texture.getHandler(), 0, GL_RED, GL_FLOAT, &one);
    for (size_t i = 0; i < texels.size(); ++i) {
      const LightingTexel& t = texels[i];
      const glm::ivec2 at = pixelOf(i);
      const glm::vec4 diffuseP(t.kd, t.p), ambientSpecular(t.ka, t.ks);
      glTextureSubImage2D(g.gPosition.getHandler(), 0, at.x, at.y, 1, 1, GL_RGB, GL_FLOAT,
                          &t.position);
      glTextureSubImage2D(g.gNormal.getHandler(), 0, at.x, at.y, 1, 1, GL_RGB, GL_FLOAT, &t.normal);
      glTextureSubImage2D(g.gDiffuseP.getHandler(), 0, at.x, at.y, 1, 1, GL_RGBA, GL_FLOAT,
                          &diffuseP);
      glTextureSubImage2D(g.gAmbientSpecular.getHandler(), 0, at.x, at.y, 1, 1, GL_RGBA, GL_FLOAT,
                          &ambientSpecular);
      glTextureSubImage2D(r.ssaoBlur.texture.getHandler(), 0, at.x, at.y, 1, 1, GL_RED, GL_FLOAT,
                          &t.occlusion);
    }
    lightingPass(r.lightingShader, r.gbuffer, r.sunShadow.sunShadowDepth,
                 r.pointShadow.pointShadowDepth, r.ssaoBlur.texture, r.screenQuad);
    std::vector<glm::vec3> colours;
    for (size_t i = 0; i < texels.size(); ++i) {
      const glm::ivec2 at = pixelOf(i);
      const std::vector<float> c = readPixels(at.x, at.y, 1, 1);
      colours.emplace_back(c[0], c[1], c[2]);
    }
    return colours;
  }
};
}  // namespace

TEST_F(LightingTableTest, EveryTermOverItsRange) {
  Renderer& r = *renderer;
  Light* light = Light::findByIndex(0);
  for (const LightingGroup& group : LIGHTING_TABLE) {
    SCOPED_TRACE(group.name);
    Sun::get()->e_direction() = group.sunDirection;
    Sun::get()->e_color() = group.sunColour;
    light->e_position() = group.lightPosition;
    light->e_color() = group.lightColour;
    light->e_radius() = group.lightRadius;
    light->e_angle() = group.lightAngle;
    // The cone's axis is the light's own +z.
    light->e_rotation() = glm::rotation(glm::vec3(0.0f, 0.0f, 1.0f), group.lightAxis);
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    // Nothing casts: every shadow lookup reads the far plane.
    const float one = 1.0f;
    glClearTexImage(r.sunShadow.sunShadowDepth.getHandler(), 0, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
    glClearTexImage(r.pointShadow.pointShadowDepth.getHandler(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                    &one);

    const std::vector<glm::vec3> colours = shade(group.texels);
    for (size_t i = 0; i < group.texels.size(); ++i) {
      const LightingTexel& t = group.texels[i];
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(colours[i][k], t.expected[k], ENCODED_TOLERANCE)
            << t.name << ", channel " << k << " (in 8-bit steps: " << colours[i][k] * 255.0f
            << " against " << t.expected[k] * 255.0f << ")";
    }
  }
}

namespace {
// A square of side `size` around `centre` in the plane of `normal`, wound counter-clockwise seen
// from `towards` (a direction).
Model squareFacing(glm::vec3 centre, glm::vec3 normal, float size, glm::vec3 towards) {
  const glm::vec3 helper =
      std::abs(normal.y) < 0.9f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
  const glm::vec3 u = glm::normalize(glm::cross(normal, helper)) * (0.5f * size);
  const glm::vec3 v = glm::normalize(glm::cross(normal, u)) * (0.5f * size);
  glm::vec3 corners[6] = {centre - u - v, centre + u - v, centre + u + v,
                          centre - u - v, centre + u + v, centre - u + v};
  if (glm::dot(glm::cross(corners[1] - corners[0], corners[2] - corners[0]), towards) < 0.0f) {
    std::swap(corners[1], corners[2]);
    std::swap(corners[4], corners[5]);
  }
  Model square;
  square.load_verteces(corners, 6);
  return square;
}

// `direction` turned by `degrees` towards a perpendicular of it.
glm::vec3 tilted(glm::vec3 direction, float degrees) {
  const glm::vec3 d = glm::normalize(direction);
  const glm::vec3 side = glm::normalize(glm::cross(d, glm::vec3(0.3f, 0.1f, 1.0f)));
  const float a = glm::radians(degrees);
  return std::cos(a) * d + std::sin(a) * side;
}
}  // namespace

// Both kinds of shadow over the angle between the surface and the light, from facing to grazing.
// The receiver is moved off its surface by d = (1/2 + 3/2 sin a) texels along its normal and
// compared with a depth nearer by b = (1 + 3/2 min(tan a, 8)) texels along the light: a caster
// parallel to the surface shadows it once it stands more than h = d + b cos a above it. So
// the surface drawn into the map alone never shadows itself, a caster at h / 2 does not either,
// and one at 2 h does, highlights and all, at every angle and at receivers across a texel. "Texels"
// are the map's texel footprint at the receiver: 2 / (1024 s) for a cascade whose matrix scales x
// by s, and 2 / 500 of the distance for a light's cube.
//
// The bias itself is read off a square facing the light, alone in the map, at a distance D
// along the light: its depth is the same across the filter footprint, so the receiver is
// shadowed exactly when D > d cos a + b. A caster a little short of that leaves the receiver lit
// and one a little past it shadows it. Past 83 degrees, where tan a passes 8, b holds at 13
// texels while an uncapped one would grow to 22 at 86 degrees and 31 at 88 (where the cosine
// under the tangent is held at 1/20), and a cap of 6 or 12 would give 10 or 19: the two grazing
// angles tell the capped bias from an uncapped one or one capped elsewhere.
// Parallel casters stop at 84 degrees: beyond it the surface's own depth changes by more than
// the capped bias over the filter footprint, the price of keeping shadows on their casters.
TEST_F(LightingTableTest, ShadowBiasFromFacingToGrazing) {
  Renderer& r = *renderer;
  Light* light = Light::findByIndex(0);
  const glm::vec3 centre = TABLE_EYE + glm::vec3(0.0f, -0.3f, 1.5f);  // in the first cascade
  const glm::vec3 towardsSun = glm::normalize(glm::vec3(0.0f, 1.0f, -1.0f));
  const glm::vec3 lightPosition = centre + 2.0f * glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f));
  const float strength = 0.6f;  // keeps the lit colour below the tone curve's knee

  for (bool sun : {true, false}) {
    const glm::vec3 towards = sun ? towardsSun : glm::normalize(lightPosition - centre);
    Sun::get()->e_direction() = towardsSun;
    Sun::get()->e_color() = glm::vec3(sun ? strength : 0.0f);
    light->e_position() = lightPosition;
    light->e_radius() = 10.0f;
    light->e_angle() = 360.0f;
    light->e_color() = glm::vec3(sun ? 0.0f : strength);
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    const float distance = glm::length(lightPosition - centre);
    const float falloff = sun ? 1.0f : [&] {
      const float ratio = distance / 10.0f, window = 1.0f - ratio * ratio * ratio * ratio;
      return window * window / (1.0f + 0.45f * distance + 0.81f * distance * distance);
    }();
    const glm::mat4& vp = Sun::get()->c_vp(0);
    const float texel =
        sun ? 2.0f / (glm::length(glm::vec3(vp[0][0], vp[1][0], vp[2][0])) * 1024.0f)
            : distance * 2.0f / 500.0f;

    for (float degrees : {0.0f, 20.0f, 40.0f, 60.0f, 70.0f, 78.0f, 84.0f, 86.0f, 88.0f}) {
      const float a = glm::radians(degrees);
      const float offset = texel * (0.5f + 1.5f * std::sin(a));
      const float depthBias = texel * (1.0f + 1.5f * std::min(std::tan(a), 8.0f));
      const float threshold = offset + depthBias * std::cos(a);
      // Along the light: the moved receiver's depth less the bias, and a margin either side of
      // it, well inside the gap to a cap of 6 or 12 texels at the grazing angles and wider than
      // the third of a texel a light's cube face, slanted to the square, adds between texels.
      const float reach = offset * std::cos(a) + depthBias;
      const float margin = std::min(0.5f * reach, 1.5f * texel);
      const struct {
        const char* what;
        float height;  // of the parallel caster above the surface; 0 for none
        float ahead;   // of the caster facing the light, along the light; 0 for none
        bool shadowed;
      } allCases[] = {
          {"the surface alone", 0.0f, 0.0f, false},
          {"a caster at half the threshold", 0.5f * threshold, 0.0f, false},
          {"a caster at twice the threshold", 2.0f * threshold, 0.0f, true},
          {"a caster facing the light short of the bias", 0.0f, reach - margin, false},
          {"a caster facing the light past the bias", 0.0f, reach + margin, true},
      };
      const bool parallel = degrees <= 84.0f;
      for (const auto& c : allCases) {
        const bool facing = c.ahead > 0.0f;
        if (!facing && !parallel) continue;
        SCOPED_TRACE(std::string(sun ? "sun" : "point light") + " at " + std::to_string(degrees) +
                     " degrees, " + c.what);
        const glm::vec3 normal = tilted(towards, degrees);
        Scene casters;
        casters.models.reserve(2);
        if (facing) {
          casters.models.push_back(
              squareFacing(centre + c.ahead * towards, towards, 1.0f, towards));
        } else {
          casters.models.push_back(squareFacing(centre, normal, 1.0f, towards));
          if (c.height > 0.0f)
            casters.models.push_back(
                squareFacing(centre + c.height * normal, normal, 1.0f, towards));
        }
        Model nothing;
        if (sun)
          sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, casters, nothing,
                        r.materialUBO);
        else
          pointShadowPass(r.pointShadow.pointShadowFBO, r.pointShadowShader, casters, nothing,
                          r.materialUBO);
        if (sun) {
          // Nothing from the light cubes: only the sun's map is under test.
          const float one = 1.0f;
          glClearTexImage(r.pointShadow.pointShadowDepth.getHandler(), 0, GL_DEPTH_COMPONENT,
                          GL_FLOAT, &one);
        }

        // Receivers at steps of a fraction of a texel: on the surface, or for a caster facing
        // the light (the surface not drawn) across the light, all at one distance from it.
        const glm::vec3 across = facing ? towards : normal;
        const glm::vec3 u = glm::normalize(glm::cross(across, glm::vec3(0.0f, 0.0f, 1.0f)));
        const glm::vec3 v = glm::cross(across, u);
        std::vector<LightingTexel> receivers;
        for (int i = -3; i <= 3; ++i)
          for (int j = -3; j <= 3; ++j) {
            const glm::vec3 at = centre + texel * (0.37f * static_cast<float>(i) * u +
                                                   0.29f * static_cast<float>(j) * v);
            // In shadow, a broad highlight (exponent 8) must go too.
            receivers.push_back({"", at, normal, glm::vec3(1.0f), c.shadowed ? 125.0f : 1.0f,
                                 glm::vec3(0.0f), c.shadowed ? 1.0f : 0.0f, 1.0f, glm::vec3(0.0f)});
          }
        const std::vector<glm::vec3> colours = shade(receivers);

        // Lit: the white surface's linear value strength x falloff x cos, sRGB-encoded.
        const float linear = strength * falloff * std::cos(a);
        const float lit = linear <= 0.0031308f ? 12.92f * linear
                                               : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
        const float expected = c.shadowed ? 0.0f : lit;
        int wrong = 0;
        for (const glm::vec3& colour : colours)
          if (std::abs(colour.r - expected) > ENCODED_TOLERANCE) ++wrong;
        EXPECT_EQ(wrong, 0) << "of " << receivers.size() << " receivers, expected "
                            << expected * 255.0f << " of 255";
      }
    }
  }
}

// A destroyed light shines no more, though the block still holds a record past the count: the
// pool's last light moved into the freed index and left its old record behind. Three lights,
// each over a receiver of its own and out of the others' reach; the first destroyed, the other
// two receivers are lit as before and the first is dark.
TEST_F(LightingTableTest, OnlyTheLightsInUseShine) {
  Renderer& r = *renderer;
  Sun::get()->e_color() = glm::vec3(0.0f);
  while (Light::getCount() < 3) Light::getNew();
  std::vector<LightingTexel> receivers;
  for (int i = 0; i < 3; ++i) {
    const glm::vec3 at = TABLE_EYE + glm::vec3(-2.0f + 2.0f * static_cast<float>(i), -1.0f, 4.0f);
    Light* light = Light::findByIndex(i);
    light->e_position() = at + glm::vec3(0.0f, 0.5f, 0.0f);
    light->e_color() = glm::vec3(0.5f, 0.0f, 0.0f);
    light->e_radius() = 1.0f;
    light->e_angle() = 360.0f;
    receivers.push_back({"", at, glm::vec3(0, 1, 0), glm::vec3(1.0f), 1.0f, glm::vec3(0.0f), 0.0f,
                         1.0f, glm::vec3(0.0f)});
  }
  const float one = 1.0f;
  glClearTexImage(r.pointShadow.pointShadowDepth.getHandler(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                  &one);
  uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
  const std::vector<glm::vec3> before = shade(receivers);
  for (const glm::vec3& colour : before) EXPECT_GT(colour.r, 0.1f);

  Light::findByIndex(0)->destroy();
  uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
  const std::vector<glm::vec3> after = shade(receivers);
  EXPECT_EQ(after[0].r, 0.0f);
  for (int i = 1; i < 3; ++i) EXPECT_NEAR(after[i].r, before[i].r, 1.0f / 255.0f) << i;
}
