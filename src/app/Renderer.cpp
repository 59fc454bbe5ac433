/*
 * Creates the renderer's GPU resources and draws a frame as a fixed sequence of passes.
 * renderFrame walks FRAME_PASSES, and runPass hands each pass the members it needs. The geometry
 * pass fills the G-buffer, the occlusion and shadow passes derive their maps, and the lighting
 * pass combines them in the window's framebuffer. The scene's depth is then copied there so that
 * the sky and the light markers can be drawn on top. Bound framebuffer, viewport and texture units
 * carry over from pass to pass, so the order matters.
 */
#include "app/Renderer.h"

#include <cstdint>
#include <string>

#include "app/DemoScene.h"
#include "app/Programs.h"
#include "gpu/Slots.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

namespace {
// Not const: FBO takes the list by a plain pointer.
unsigned GBUFFER_DRAW_BUFFERS[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1,
                                    GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3};
unsigned SINGLE_DRAW_BUFFER[1] = {GL_COLOR_ATTACHMENT0};

// The corners already span -1 to 1 in x and y, the whole of clip space, so the quad needs no
// transform to cover the screen. Both triangles run counterclockwise and share the edge between
// corners 1 and 2.
Model makeScreenQuad() {
  glm::vec3 positions[4] = {
      {-1.0f, 1.0f, 0.0f}, {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}};
  uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
  Model quad;
  quad.load_verteces(positions, 4);
  quad.load_indices(indices, 6);
  return quad;
}

// No index list is loaded, so shared corners are repeated: 6 faces * 6 vertices = 36.
Model makeSkyboxCube() {
  // Six vertices per face, two triangles each.
  // clang-format off
  glm::vec3 positions[36] = {
      {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},  // z = -1
      {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1},  // x = -1
      {1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {1, -1, -1},        // x = +1
      {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1},        // z = +1
      {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, 1, -1},        // y = +1
      {-1, -1, -1}, {-1, -1, 1}, {1, -1, -1}, {1, -1, -1}, {-1, -1, 1}, {1, -1, 1}}; // y = -1
  // clang-format on
  Model cube;
  cube.load_verteces(positions, 36);
  return cube;
}

// The order +x, -x, +y, -y, +z, -z is that of OpenGL's consecutive cube face targets.
const std::string SKYBOX_FACES[6] = {
    "../resources/textures/skybox/px.jpg", "../resources/textures/skybox/nx.jpg",
    "../resources/textures/skybox/py.jpg", "../resources/textures/skybox/ny.jpg",
    "../resources/textures/skybox/pz.jpg", "../resources/textures/skybox/nz.jpg"};

// The geometry pass and both shadow passes draw through here, so whatever is added is both seen
// and casts shadows.
void drawSceneAndFloor(ShaderProgram& program, Scene& scene, Model& floorQuad, UBO& materialUBO) {
  scene.render(program, materialUBO);
  floorQuad.render(program, materialUBO);
}
}  // namespace

GBuffer::GBuffer()
    : gbuffer(GBUFFER_DRAW_BUFFERS, 4),
      gPosition(SCREEN_WIDTH, SCREEN_HEIGHT, GL_COLOR_ATTACHMENT0, UNIT_G_POSITION, GL_RGB32F,
                GL_RGB, GL_FLOAT),
      gNormal(SCREEN_WIDTH, SCREEN_HEIGHT, GL_COLOR_ATTACHMENT1, UNIT_G_NORMAL, GL_RGB16F, GL_RGB,
              GL_FLOAT),
      gDiffuseP(SCREEN_WIDTH, SCREEN_HEIGHT, GL_COLOR_ATTACHMENT2, UNIT_G_DIFFUSE_P, GL_RGBA16F,
                GL_RGBA, GL_FLOAT),
      // Unsized on purpose: its precision is the driver's choice.
      gAmbientSpecular(SCREEN_WIDTH, SCREEN_HEIGHT, GL_COLOR_ATTACHMENT3, UNIT_G_AMBIENT_SPECULAR,
                       GL_RGBA, GL_RGBA, GL_FLOAT),
      gbufferDepth(SCREEN_WIDTH, SCREEN_HEIGHT, GL_DEPTH_COMPONENT) {
  // The colour textures attached themselves when they were made, at the attachments listed in
  // GBUFFER_DRAW_BUFFERS. The renderbuffer is attached by this call, before the default
  // framebuffer is bound again.
  gbuffer.assignRenderBuffer(gbufferDepth.getHandler(), GL_DEPTH_ATTACHMENT);
  FBO::useDefault(GL_FRAMEBUFFER);
}

SunShadowTarget::SunShadowTarget()
    : sunShadowFBO(nullptr, 0),
      sunShadowDepth(4, 1024, 1024, GL_DEPTH_ATTACHMENT, UNIT_SUN_SHADOW, GL_DEPTH_COMPONENT,
                     GL_DEPTH_COMPONENT, GL_FLOAT) {
  // A lookup outside the map reads depth 1.0: nothing there casts a shadow. The array is still
  // bound on the active unit.
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  const float border[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  glTexParameterfv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BORDER_COLOR, border);
  // This target has depth only, so colour drawing and reading are switched off. Both calls act on
  // the bound framebuffer and must come before useDefault, or they would change the window's.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  FBO::useDefault(GL_FRAMEBUFFER);
}

// Every possible light gets its cube up front, used or not: 64 * 6 faces * 500 * 500 is 96 million
// depth texels. No border is set as for the sun, because a cube lookup goes by direction and
// cannot fall outside the map.
PointShadowTarget::PointShadowTarget()
    : pointShadowFBO(nullptr, 0),
      pointShadowDepth(Light::MAX_LIGHTS, 500, 500, GL_DEPTH_ATTACHMENT, UNIT_POINT_SHADOW,
                       GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT) {
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  FBO::useDefault(GL_FRAMEBUFFER);
}

// The raw and the blurred term each get a target of their own, because the blur cannot read the
// texture it is drawing into.
OcclusionTarget::OcclusionTarget(unsigned unit)
    : fbo(SINGLE_DRAW_BUFFER, 1),
      texture(SCREEN_WIDTH, SCREEN_HEIGHT, GL_COLOR_ATTACHMENT0, unit, GL_RED, GL_RED, GL_FLOAT) {
  FBO::useDefault(GL_FRAMEBUFFER);
}

namespace {
SSAO_data makeSsaoData(std::minstd_rand0& random) {
  SSAO_data data;
  // How often the 4 x 4 noise tile repeats: 800 / 4 = 200 times across and 600 / 4 = 150 times
  // down.
  data.noise_scale = glm::vec2(SCREEN_WIDTH / 4.0f, SCREEN_HEIGHT / 4.0f);
  generateSsaoKernel(data, random);
  return data;
}
}  // namespace

// Members are initialised in declaration order: the generator is seeded, the kernel is filled from
// it, and only then is the block uploaded. The noise continues from the same generator, so
// swapping the two would change both. Its 16 vec3 values match the upload's three floats per
// texel.
SsaoInputs::SsaoInputs()
    : ssaoData(makeSsaoData(random)),
      ssaoUBO(&ssaoData, sizeof(SSAO_data), BINDING_SSAO),
      ssaoNoise(generateSsaoNoise(random)),
      noiseTexture(4, 4, ssaoNoise.data(), UNIT_NOISE, GL_RGBA32F, GL_RGB, GL_FLOAT) {}

// The declarations in the struct set the order, not this list. Members left out here, such as
// gbuffer and ssaoInputs, are still built at their declared place.
Renderer::Renderer(const ModelFiles& model)
    : gShader(makeProgram(programRecipe(ProgramId::G_SHADER))),
      scene(makeDemoScene(model)),
      cameraUBO(CAMERA_BUFFER_SIZE, BINDING_CAMERA),
      materialUBO(sizeof(Material), BINDING_MATERIAL),
      lightsUBO(Light::getUBOsize(), BINDING_LIGHTS),
      sunUBO(sizeof(Sun), BINDING_SUN),
      lightingShader(makeProgram(programRecipe(ProgramId::LIGHTING))),
      screenQuad(makeScreenQuad()),
      sunShadowShader(makeProgram(programRecipe(ProgramId::SUN_SHADOW))),
      pointShadowShader(makeProgram(programRecipe(ProgramId::POINT_SHADOW))),
      ssao(UNIT_OCCLUSION_RAW),
      ssaoShader(makeProgram(programRecipe(ProgramId::SSAO))),
      ssaoBlur(UNIT_OCCLUSION),
      ssaoBlurShader(makeProgram(programRecipe(ProgramId::SSAO_BLUR))),
      floorQuad(makeFloorQuad()),
      bulbShader(makeProgram(programRecipe(ProgramId::BULB))),
      skyboxCube(makeSkyboxCube()),
      skyboxTexture(UNIT_SKY, SKYBOX_FACES),
      skyboxShader(makeProgram(programRecipe(ProgramId::SKYBOX))) {}

void uploadBlocks(UBO& cameraUBO, UBO& lightsUBO, UBO& sunUBO) {
  // The current camera is looked up every frame, so a switch or move made after this upload shows
  // in the next frame.
  cameraUBO.loadSub(Camera::current()->getData(), sizeof(CameraData), 0);
  Light::upload(lightsUBO);
  Sun::upload(sunUBO);
}

void geometryPass(const FBO& gbuffer, ShaderProgram& gShader, Scene& scene, Model& floorQuad,
                  UBO& materialUBO) {
  gbuffer.use(GL_FRAMEBUFFER);
  gShader.use();
  // glClear acts on the bound framebuffer, so the target is bound first. Pixels that no mesh
  // covers keep the clear colour as their position and normal.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawSceneAndFloor(gShader, scene, floorQuad, materialUBO);
}

void ssaoPass(const FBO& ssaoFBO, const ShaderProgram& ssaoShader, Texture& gPosition,
              Texture& gNormal, Texture& noiseTexture, Model& screenQuad) {
  ssaoFBO.use(GL_FRAMEBUFFER);
  ssaoShader.use();
  // There is no depth to clear: the target has a colour attachment only, and without a depth
  // buffer the quad always passes the depth test.
  glClear(GL_COLOR_BUFFER_BIT);
  gPosition.use();
  gNormal.use();
  noiseTexture.use();
  screenQuad.render();
}

void ssaoBlurPass(const FBO& ssaoBlurFBO, const ShaderProgram& ssaoBlurShader, Texture& ssaoRaw,
                  Model& screenQuad) {
  ssaoBlurFBO.use(GL_FRAMEBUFFER);
  ssaoBlurShader.use();
  glClear(GL_COLOR_BUFFER_BIT);
  // Takes unit 0 over from gPosition, which is why lightingPass binds gPosition again.
  ssaoRaw.use();
  screenQuad.render();
}

void sunShadowPass(const FBO& sunShadowFBO, ShaderProgram& sunShadowShader, Scene& scene,
                   Model& floorQuad, UBO& materialUBO) {
  // Must match the layer size given in SunShadowTarget, or the cascades would fill only part of
  // their layers or be cut off.
  glViewport(0, 0, 1024, 1024);
  sunShadowFBO.use(GL_FRAMEBUFFER);
  sunShadowShader.use();
  glClear(GL_DEPTH_BUFFER_BIT);
  // A cascade's box reaches only a little way sunward of its slice: a caster beyond its near
  // plane is clamped there (depth 0, in front of every receiver in the slice) instead of being
  // clipped away.
  glEnable(GL_DEPTH_CLAMP);
  drawSceneAndFloor(sunShadowShader, scene, floorQuad, materialUBO);
  // Left on, it would also stop later passes from clipping at the near and far planes.
  glDisable(GL_DEPTH_CLAMP);
}

void pointShadowPass(const FBO& pointShadowFBO, ShaderProgram& pointShadowShader, Scene& scene,
                     Model& floorQuad, UBO& materialUBO) {
  glViewport(0, 0, 500, 500);
  pointShadowFBO.use(GL_FRAMEBUFFER);
  pointShadowShader.use();
  // One clear before the loop covers all the cubes. Inside the loop it would wipe the cubes of the
  // lights already drawn.
  glClear(GL_DEPTH_BUFFER_BIT);
  // The count is read again every round; cubes past it keep the 1.0 of the clear.
  for (int i = 0; i < Light::getCount(); ++i) {
    glUniform1i(static_cast<GLint>(pointShadowShader.getUniformLoc("light_i")), i);
    drawSceneAndFloor(pointShadowShader, scene, floorQuad, materialUBO);
  }
}

void lightingPass(const ShaderProgram& lightingShader, GBuffer& gbuffer,
                  TextureArray& sunShadowDepth, TextureCubeArray& pointShadowDepth,
                  Texture& ssaoBlurred, Model& screenQuad) {
  // Replaces the 500 x 500 viewport that pointShadowPass left.
  glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  FBO::useDefault(GL_FRAMEBUFFER);
  lightingShader.use();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gbuffer.gPosition.use();
  gbuffer.gNormal.use();
  gbuffer.gDiffuseP.use();
  gbuffer.gAmbientSpecular.use();
  sunShadowDepth.use();
  pointShadowDepth.use();
  ssaoBlurred.use();
  screenQuad.render();
}

// The lighting pass drew only a flat quad, so the window's depth says nothing about the scene
// until this copy. The rectangles are equal in size, and a depth blit accepts no filter but
// GL_NEAREST.
void depthHandOver(const FBO& gbuffer) {
  FBO::useDefault(GL_DRAW_FRAMEBUFFER);
  gbuffer.use(GL_READ_FRAMEBUFFER);
  // Copies depth only if both depth formats match: the window is created with a 24-bit depth
  // buffer and no stencil, which is what GL_DEPTH_COMPONENT storage becomes.
  glBlitFramebuffer(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT,
                    GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  // Binds both targets at once, so reads no longer come from the G-buffer either.
  FBO::useDefault(GL_FRAMEBUFFER);
}

void skyboxPass(const ShaderProgram& skyboxShader, TextureCube& skyboxTexture, Model& skyboxCube) {
  glDepthMask(GL_FALSE);
  skyboxShader.use();
  skyboxTexture.use();
  skyboxCube.render();
  // The depth mask also governs glClear: left off, the next geometry pass could not clear its
  // depth.
  glDepthMask(GL_TRUE);
}

void markerPass(ShaderProgram& bulbShader, UBO& materialUBO) {
  bulbShader.use();
  Light::render(bulbShader, materialUBO);
}

namespace {
// The loop rejects a row that is out of order or repeated. The last line compares the enum's end
// with the table's: MARKERS is 9, and 9 + 1 must equal the 10 rows. A pass placed after MARKERS
// has to take its place in that comparison.
constexpr bool rowsFollowTheEnum() {
  for (int i = 0; i < PASS_COUNT; ++i)
    if (static_cast<int>(FRAME_PASSES[i].pass) != i) return false;
  return static_cast<int>(Pass::MARKERS) + 1 == PASS_COUNT;
}
static_assert(rowsFollowTheEnum(), "FRAME_PASSES lists every Pass once, in enum order");
}  // namespace

// A pass run alone reads whatever its inputs last held: LIGHTING without the shadow passes uses
// the earlier shadow maps. The switch has no default, which lets compilers warn about an
// enumerator without a case.
void runPass(Renderer& r, Pass pass) {
  switch (pass) {
    case Pass::BLOCKS:
      uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
      return;
    case Pass::GEOMETRY:
      geometryPass(r.gbuffer.gbuffer, r.gShader, r.scene, r.floorQuad, r.materialUBO);
      return;
    case Pass::OCCLUSION:
      ssaoPass(r.ssao.fbo, r.ssaoShader, r.gbuffer.gPosition, r.gbuffer.gNormal,
               r.ssaoInputs.noiseTexture, r.screenQuad);
      return;
    case Pass::BLUR:
      ssaoBlurPass(r.ssaoBlur.fbo, r.ssaoBlurShader, r.ssao.texture, r.screenQuad);
      return;
    case Pass::SUN_SHADOWS:
      sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, r.scene, r.floorQuad,
                    r.materialUBO);
      return;
    case Pass::POINT_SHADOWS:
      pointShadowPass(r.pointShadow.pointShadowFBO, r.pointShadowShader, r.scene, r.floorQuad,
                      r.materialUBO);
      return;
    case Pass::LIGHTING:
      // Takes the blurred texture; the raw one in r.ssao is read only by the blur pass.
      lightingPass(r.lightingShader, r.gbuffer, r.sunShadow.sunShadowDepth,
                   r.pointShadow.pointShadowDepth, r.ssaoBlur.texture, r.screenQuad);
      return;
    case Pass::HAND_OVER:
      depthHandOver(r.gbuffer.gbuffer);
      return;
    case Pass::SKY:
      skyboxPass(r.skyboxShader, r.skyboxTexture, r.skyboxCube);
      return;
    case Pass::MARKERS:
      markerPass(r.bulbShader, r.materialUBO);
      return;
  }
}

void renderFrame(Renderer& r) {
  for (const PassInfo& step : FRAME_PASSES) runPass(r, step.pass);
}
