// The lighting pass as a function of its inputs: point lights across their radius, spot cones
// from one degree across to none, ambient light from up to down with occlusion, highlights
// over the range of exponents, and the tone curve and output encoding from black to far over
// one. G-buffer texels are written directly, the shadow maps hold nothing, and each texel's
// colour is compared with tests/lighting_table.inc, which tests/lighting_table.py works out from
// the lighting model the README states.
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

#include "lighting_table.inc"

// The output goes through a fitted sRGB curve within two 8-bit steps of the exact one, and is
// rounded to 8 bits: one step more.
constexpr float ENCODED_TOLERANCE = 3.0f / 255.0f;

class LightingTableTest : public RendererTest {};

// Texel i's window pixel: spread over the window, never two on one pixel.
glm::ivec2 pixelOf(size_t i) {
  return {static_cast<int>(13 + (i * 37) % 770), static_cast<int>(11 + (i * 37) / 770 * 17)};
}
}  // namespace

TEST_F(LightingTableTest, EveryTermOverItsRange) {
  Renderer& r = *renderer;
  Camera::current()->e_position() = TABLE_EYE;
  Light* dark = Light::findByIndex(1);
  dark->e_color() = glm::vec3(0.0f);
  dark->e_position() = glm::vec3(0.0f, 1000.0f, 0.0f);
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

    const float zero[4] = {0, 0, 0, 0}, one = 1.0f;
    GBuffer& g = r.gbuffer;
    for (const Texture* target : {&g.gPosition, &g.gNormal, &g.gDiffuseP, &g.gAmbientSpecular})
      glClearTexImage(target->getHandler(), 0, GL_RGBA, GL_FLOAT, zero);
    glClearTexImage(r.ssaoBlur.texture.getHandler(), 0, GL_RED, GL_FLOAT, &one);
    // Nothing casts: every shadow lookup reads the far plane.
    glClearTexImage(r.sunShadow.sunShadowDepth.getHandler(), 0, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
    glClearTexImage(r.pointShadow.pointShadowDepth.getHandler(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                    &one);
    for (size_t i = 0; i < group.texels.size(); ++i) {
      const LightingTexel& t = group.texels[i];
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

    for (size_t i = 0; i < group.texels.size(); ++i) {
      const LightingTexel& t = group.texels[i];
      const glm::ivec2 at = pixelOf(i);
      const std::vector<float> c = readPixels(at.x, at.y, 1, 1);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c[k], t.expected[k], ENCODED_TOLERANCE)
            << t.name << ", channel " << k << " (in 8-bit steps: " << c[k] * 255.0f << " against "
            << t.expected[k] * 255.0f << ")";
    }
  }
}
