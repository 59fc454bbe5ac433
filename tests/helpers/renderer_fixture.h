#pragma once
// A whole renderer in the shared test context, made by the first test of a suite that needs
// one and kept for the suite's other tests. Camera, sun and lights are process-wide, so one
// renderer serves them all; it goes at the end of the suite, while the context is current.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/Renderer.h"
#include "gl_fixture.h"
#include "view/Camera.h"

class RendererTest : public GLTest {
 protected:
  static void TearDownTestSuite() { renderer.reset(); }

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;  // no usable context: nothing to set up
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

  inline static std::unique_ptr<Renderer> renderer;
  inline static std::string failure;
};

// The passes of FRAME_PASSES in order up to and including `last`.
inline void renderFrameUpTo(Renderer& r, Pass last) {
  for (const PassInfo& step : FRAME_PASSES) {
    runPass(r, step.pass);
    if (step.pass == last) return;
  }
}

// Makes `camera` the current one for the guard's lifetime, then gives the choice back.
class UseCamera {
 public:
  explicit UseCamera(Camera& camera) { camera.use(); }
  ~UseCamera() { Camera::p_current = before; }

 private:
  Camera* const before = Camera::p_current;
};

// A receiver written straight into the G-buffer at one window pixel.
struct Probe {
  int x, y;  // window pixel
  glm::vec3 position;
  glm::vec3 normal;
};

// A G-buffer of background texels except the probes (white albedo, no ambient or specular
// term, nothing occluded), shaded by the real lighting pass with the blocks as they were last
// sent; returns each probe's red value. Leaves the default framebuffer and the lighting program
// bound.
inline std::vector<float> shadeProbes(Renderer& r, const std::vector<Probe>& probes) {
  const int texels = SCREEN_WIDTH * SCREEN_HEIGHT;
  std::vector<glm::vec3> position(texels, glm::vec3(0.0f)), normal(texels, glm::vec3(0.0f));
  std::vector<glm::vec4> albedo(texels, glm::vec4(0.0f));
  for (const Probe& p : probes) {
    const int i = p.y * SCREEN_WIDTH + p.x;
    position[i] = p.position;
    normal[i] = p.normal;
    albedo[i] = glm::vec4(1.0f);
  }
  const float zero[4] = {0, 0, 0, 0}, one[4] = {1, 1, 1, 1};
  GBuffer& g = r.gbuffer;
  auto fill = [](const Texture& texture, GLenum format, const void* data) {
    glTextureSubImage2D(texture.getHandler(), 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, format,
                        GL_FLOAT, data);
  };
  fill(g.gPosition, GL_RGB, position.data());
  fill(g.gNormal, GL_RGB, normal.data());
  fill(g.gDiffuseP, GL_RGBA, albedo.data());
  glClearTexImage(g.gAmbientSpecular.getHandler(), 0, GL_RGBA, GL_FLOAT, zero);
  glClearTexImage(r.ssaoBlur.texture.getHandler(), 0, GL_RED, GL_FLOAT, one);
  lightingPass(r.lightingShader, r.gbuffer, r.sunShadow.sunShadowDepth,
               r.pointShadow.pointShadowDepth, r.ssaoBlur.texture, r.screenQuad);
  const std::vector<float> picture = readPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  std::vector<float> red;
  for (const Probe& p : probes) red.push_back(picture[(p.y * SCREEN_WIDTH + p.x) * 4]);
  return red;
}

// The exact sRGB encoding of a linear value in [0, 1], and its exact inverse.
inline float srgb(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
inline float linearOf(float e) {
  return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}

// The lighting pass writes 8 bits through a fitted sRGB curve that stays within two steps of
// the exact one; one more step for the rounding.
constexpr float ENCODED_TOLERANCE = 3.0f / 255.0f;

// The frame's first two passes for `scene` alone (no floor) under the current camera: the
// blocks sent, the window's viewport, the G-buffer drawn and the raw occlusion worked out into
// the renderer's own targets. Leaves the occlusion framebuffer bound and its program current.
inline void drawSceneAndOcclusion(Renderer& r, Scene& scene) {
  Model nothing;
  uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
  glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  geometryPass(r.gbuffer.gbuffer, r.gShader, scene, nothing, r.materialUBO);
  ssaoPass(r.ssao.fbo, r.ssaoShader, r.gbuffer.gPosition, r.gbuffer.gNormal,
           r.ssaoInputs.noiseTexture, r.screenQuad);
}

// Flat quads with their normals, drawn as two triangles each.
struct Mesh {
  std::vector<glm::vec3> positions, normals;
  void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 normal) {
    for (const glm::vec3& p : {a, b, c, a, c, d}) {
      positions.push_back(p);
      normals.push_back(normal);
    }
  }
  // An axis-aligned box from `lo` to `hi`, normals outwards.
  void box(glm::vec3 lo, glm::vec3 hi) {
    const glm::vec3 l = lo, h = hi;
    quad({l.x, l.y, h.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z}, {0, 0, 1});
    quad({l.x, l.y, l.z}, {l.x, h.y, l.z}, {h.x, h.y, l.z}, {h.x, l.y, l.z}, {0, 0, -1});
    quad({h.x, l.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z}, {h.x, l.y, h.z}, {1, 0, 0});
    quad({l.x, l.y, l.z}, {l.x, l.y, h.z}, {l.x, h.y, h.z}, {l.x, h.y, l.z}, {-1, 0, 0});
    quad({l.x, h.y, l.z}, {l.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, l.z}, {0, 1, 0});
    quad({l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, l.y, h.z}, {l.x, l.y, h.z}, {0, -1, 0});
  }
  Model model(Node* parent = nullptr) {
    Model m(parent);
    m.load_verteces(positions.data(), static_cast<uint32_t>(positions.size()));
    m.load_normals(normals.data(), static_cast<uint32_t>(normals.size()));
    return m;
  }
};
