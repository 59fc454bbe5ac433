#pragma once
// Every render target, uniform buffer, program and mesh of the renderer, and the frame's
// passes. Members are declared in creation order, which is binding: a render-target texture
// attaches to whatever framebuffer is bound when it is made, and a freshly linked program is
// the current one when its samplers are assigned. Destruction runs in reverse, while the
// context is still current (the owner keeps it so).
#include <array>
#include <random>

#include <glm/glm.hpp>

#include "app/DemoScene.h"
#include "app/Ssao.h"
#include "gpu/Buffers.h"
#include "gpu/ShaderProgram.h"
#include "gpu/Textures.h"
#include "scene/Model.h"
#include "scene/Scene.h"

// Size of every screen-sized target and of the lighting viewport; the window's later size is
// never followed.
constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;

// Four colour targets and a depth renderbuffer, 800 x 600.
struct GBuffer {
  GBuffer();  // leaves the default framebuffer bound
  FBO gbuffer;
  Texture gPosition;         // GL_RGB32F
  Texture gNormal;           // GL_RGB16F
  Texture gDiffuseP;         // GL_RGBA16F: diffuse colour and the material's power
  Texture gAmbientSpecular;  // GL_RGBA
  RBO gbufferDepth;          // GL_DEPTH_COMPONENT, blitted into the window every frame
};

// Four 1024 x 1024 depth layers, one per sun cascade.
struct SunShadowTarget {
  SunShadowTarget();  // leaves the default framebuffer bound
  FBO sunShadowFBO;
  TextureArray sunShadowDepth;
};

// 64 depth cubes of 500 x 500, cube i for the light with block index i.
struct PointShadowTarget {
  PointShadowTarget();  // leaves the default framebuffer bound
  FBO pointShadowFBO;
  TextureCubeArray pointShadowDepth;
};

// One 800 x 600 single-channel colour target: the raw and the blurred occlusion term.
struct OcclusionTarget {
  explicit OcclusionTarget(unsigned unit);  // leaves the default framebuffer bound
  FBO fbo;
  Texture texture;
};

// The kernel block and the noise tile, generated from one fixed-seed generator.
struct SsaoInputs {
  SsaoInputs();
  std::minstd_rand0 random;  // seed 1; the kernel's draws come first, then the noise's
  SSAO_data ssaoData;
  UBO ssaoUBO;  // written once here
  std::array<glm::vec3, 16> ssaoNoise;
  Texture noiseTexture;  // 4 x 4, repeats across the screen
};

struct Renderer {
  // Needs a current 4.6 context; leaves the default framebuffer bound.
  explicit Renderer(const ModelFiles& model = demoModelFiles());

  ShaderProgram gShader;
  Scene scene;  // the demo edits of camera, sun and lights are made along with it
  UBO cameraUBO;
  UBO materialUBO;
  UBO lightsUBO;
  UBO sunUBO;
  GBuffer gbuffer;
  ShaderProgram lightingShader;
  Model screenQuad;
  SunShadowTarget sunShadow;
  ShaderProgram sunShadowShader;
  PointShadowTarget pointShadow;
  ShaderProgram pointShadowShader;
  OcclusionTarget ssao;
  SsaoInputs ssaoInputs;
  ShaderProgram ssaoShader;
  OcclusionTarget ssaoBlur;
  ShaderProgram ssaoBlurShader;
  Model floorQuad;
  ShaderProgram bulbShader;
  Model skyboxCube;
  TextureCube skyboxTexture;
  ShaderProgram skyboxShader;
};

// The passes, in frame order. Texture units 0 to 6 are shared, so every pass binds its own
// inputs before it draws. Each pass's comment is its row of the frame's state table:
//   target | program | viewport | clear | draws
// target: the framebuffer drawn into ("default" is the window's); viewport: the one the pass
// sets ("no viewport", "inherits": it keeps the one an earlier pass left); clear: the buffers it
// clears; draws: what it draws, then the textures it binds with their units. What follows says
// what the pass leaves for the passes after it.

// The camera block whole (140 bytes at 0); the lights and sun blocks only when they changed.
void uploadBlocks(UBO& cameraUBO, UBO& lightsUBO, UBO& sunUBO);
// gbuffer | gShader | no viewport (inherits the lighting pass's) | colour+depth | scene, floor
void geometryPass(const FBO& gbuffer, ShaderProgram& gShader, Scene& scene, Model& floorQuad,
                  UBO& materialUBO);
// ssaoFBO | ssaoShader | no viewport | colour | screenQuad; gPosition 0, gNormal 1, noise 2
void ssaoPass(const FBO& ssaoFBO, const ShaderProgram& ssaoShader, Texture& gPosition,
              Texture& gNormal, Texture& noiseTexture, Model& screenQuad);
// ssaoBlurFBO | ssaoBlurShader | no viewport | colour | screenQuad; ssaoRaw on unit 0
void ssaoBlurPass(const FBO& ssaoBlurFBO, const ShaderProgram& ssaoBlurShader, Texture& ssaoRaw,
                  Model& screenQuad);
// sunShadowFBO | sunShadowShader | 1024 x 1024 | depth | scene, floor once for all cascades,
// with depth clamping on while they are drawn; leaves it off, as every other pass draws
void sunShadowPass(const FBO& sunShadowFBO, ShaderProgram& sunShadowShader, Scene& scene,
                   Model& floorQuad, UBO& materialUBO);
// pointShadowFBO | pointShadowShader | 500 x 500 | depth | per light in use: "light_i", scene,
// floor; leaves the 500 x 500 viewport for the lighting pass to replace
void pointShadowPass(const FBO& pointShadowFBO, ShaderProgram& pointShadowShader, Scene& scene,
                     Model& floorQuad, UBO& materialUBO);
// default | lightingShader | 800 x 600, kept for the rest of the frame and the next frame's
// first passes | colour+depth | screenQuad; G-buffer 0-3, sun 4, point 5, occlusion 6
void lightingPass(const ShaderProgram& lightingShader, GBuffer& gbuffer,
                  TextureArray& sunShadowDepth, TextureCubeArray& pointShadowDepth,
                  Texture& ssaoBlurred, Model& screenQuad);
// read gbuffer, draw default | program and viewport unchanged | no clear | depth blit of
// 800 x 600; leaves the default framebuffer bound to both targets
void depthHandOver(const FBO& gbuffer);
// default | skyboxShader | inherits 800 x 600 | no clear | skyboxCube, depth writes off so the
// markers after it are tested against the scene's depth, not the sky's
void skyboxPass(const ShaderProgram& skyboxShader, TextureCube& skyboxTexture, Model& skyboxCube);
// default | bulbShader | inherits 800 x 600 | no clear | a bulb and a range sphere per light
void markerPass(ShaderProgram& bulbShader, UBO& materialUBO);

// The frame's steps, in frame order; FRAME_PASSES names them and renderFrame runs them.
enum class Pass {
  BLOCKS,
  GEOMETRY,
  OCCLUSION,
  BLUR,
  SUN_SHADOWS,
  POINT_SHADOWS,
  LIGHTING,
  HAND_OVER,
  SKY,
  MARKERS
};
struct PassInfo {
  Pass pass;
  const char* name;  // as a person reads it
  const char* key;   // one word, for machine-read output
};
// Row i is Pass i: whatever runs the passes one at a time (the benchmark, the tests) follows
// this table, so a new pass is an enumerator, a row here and a case in runPass.
inline constexpr PassInfo FRAME_PASSES[] = {
    {Pass::BLOCKS, "block uploads", "blocks"},
    {Pass::GEOMETRY, "geometry", "geometry"},
    {Pass::OCCLUSION, "occlusion", "occlusion"},
    {Pass::BLUR, "blur", "blur"},
    {Pass::SUN_SHADOWS, "sun shadows", "sun"},
    {Pass::POINT_SHADOWS, "point shadows", "point"},
    {Pass::LIGHTING, "lighting", "lighting"},
    {Pass::HAND_OVER, "hand-over", "handover"},
    {Pass::SKY, "sky", "sky"},
    {Pass::MARKERS, "markers", "markers"},
};
inline constexpr int PASS_COUNT = static_cast<int>(sizeof FRAME_PASSES / sizeof FRAME_PASSES[0]);

// One pass, with the renderer's targets, programs and meshes as its arguments.
void runPass(Renderer& r, Pass pass);
// One frame, without the buffer swap and event polling of the window loop.
void renderFrame(Renderer& r);
