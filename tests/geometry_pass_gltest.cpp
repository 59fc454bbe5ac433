// The geometry pass as a function of what a model brings: its node chain's transforms, the side
// of its surface the camera sees, normals that agree with the winding or oppose it, and
// whatever earlier draws left on the texture units. Each case decodes the G-buffer texel the
// window's centre pixel covers and compares it with the analytic surface.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "app/Renderer.h"
#include "gl_fixture.h"
#include "gpu/Slots.h"
#include "renderer_fixture.h"
#include "scene/Model.h"
#include "scene/Node.h"
#include "view/Camera.h"

namespace {
class GeometryPassTest : public RendererTest {};

// `count` texels of `texture` (800 x 600) from (x, y) on, `components` floats each.
std::vector<float> texels(const Texture& texture, int x, int y, int count, GLenum format,
                          int components) {
  std::vector<float> values(static_cast<size_t>(count * components));
  glGetTextureSubImage(texture.getHandler(), 0, x, y, 0, count, 1, 1, format, GL_FLOAT,
                       static_cast<GLsizei>(values.size() * sizeof(float)), values.data());
  return values;
}

// One node of a chain from the root down: translation, rotation (degrees about an axis), scale.
struct Step {
  glm::vec3 position;
  float degrees;
  glm::vec3 axis;
  glm::vec3 scale;
};

glm::quat turn(float degrees, glm::vec3 axis) {
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

// Degrees between two directions.
float angleBetween(glm::vec3 a, glm::vec3 b) {
  const float c = glm::dot(glm::normalize(a), glm::normalize(b));
  return glm::degrees(std::acos(glm::clamp(c, -1.0f, 1.0f)));
}

// The geometry pass with `model` as its only draw, into a cleared G-buffer; leaves the default
// framebuffer bound.
void drawAlone(Renderer& r, Model& model) {
  r.gbuffer.gbuffer.use(GL_FRAMEBUFFER);
  r.gShader.use();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  model.render(r.gShader, r.materialUBO);
  FBO::useDefault(GL_FRAMEBUFFER);
}

// 2^-10: the relative step of the half floats gNormal keeps.
constexpr float HALF_STEP = 1.0f / 1024.0f;

// A quad filling the current camera's view halfway into its depth range, positions and indices
// only.
Model viewFillingQuad() {
  const glm::mat4 toWorld = glm::inverse(Camera::current()->getVP());
  glm::vec3 corners[4];
  const glm::vec2 ndc[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k < 4; ++k) {
    const glm::vec4 h = toWorld * glm::vec4(ndc[k], 0.5f, 1.0f);
    corners[k] = glm::vec3(h) / h.w;
  }
  uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  Model quad;
  quad.load_verteces(corners, 4);
  quad.load_indices(indices, 6);
  return quad;
}

}  // namespace

// A triangle under a chain of nodes, placed so that it covers the window's centre pixel in the
// plane through `target` with world normal `worldNormal`. The expected texel follows from the
// camera ray through that pixel's centre, and the normal from the world plane turned towards
// the camera: surfaces shade two-sided, so the side the camera sees decides, not the winding
// and not the sign of the file's normal.
TEST_F(GeometryPassTest, PositionsAndNormalsUnderNodeChains) {
  Renderer& r = *renderer;
  const struct Case {
    const char* name;
    std::vector<Step> chain;  // root first; the model's own step last
    glm::vec3 worldNormal;    // of the plane, relative to the camera's axes (x right, y up, z back)
    bool windTowardsCamera;
    bool normalAlongWinding;  // the file's normal agrees with the right-hand rule
  } cases[] = {
      {"plain, facing the camera",
       {{{0, 0, 0}, 0, {0, 1, 0}, {1, 1, 1}}},
       {0.3f, 0.2f, 1},
       true,
       true},
      {"plain, seen from its back",
       {{{0, 0, 0}, 0, {0, 1, 0}, {1, 1, 1}}},
       {0.3f, 0.2f, 1},
       false,
       true},
      {"normal written against the winding",
       {{{0, 0, 0}, 0, {0, 1, 0}, {1, 1, 1}}},
       {-0.2f, 0.4f, 1},
       true,
       false},
      {"moved and turned parent",
       {{{3, -1, 2}, 70, {1, 2, 0.5f}, {1, 1, 1}}, {{0.5f, 0, -1}, -40, {0, 0, 1}, {1, 1, 1}}},
       {0.5f, -0.3f, 1},
       true,
       true},
      {"non-uniform scale on the model",
       {{{0, 0, 0}, 30, {0, 1, 0}, {1, 1, 1}}, {{0, 0, 0}, 25, {1, 0, 0}, {3, 0.25f, 1}}},
       {0.6f, 0.5f, 1},
       true,
       true},
      {"non-uniform parent over a turned child: a shear",
       {{{1, 0, 0}, 0, {0, 1, 0}, {2, 0.5f, 1}}, {{0, 0, 0}, 45, {0, 0, 1}, {1, 1, 1}}},
       {-0.5f, 0.6f, 1},
       true,
       true},
      {"mirrored model seen from the front",
       {{{0, 0, 0}, 20, {0, 1, 0}, {-1, 1, 1}}},
       {0.2f, -0.4f, 1},
       true,
       true},
      {"mirrored model seen from its back",
       {{{0, 0, 0}, 20, {0, 1, 0}, {-1, 1, 1}}},
       {0.2f, -0.4f, 1},
       false,
       true},
      {"three deep, negative and non-uniform scales",
       {{{0, 2, 0}, 60, {0, 1, 1}, {-2, 1.5f, -0.5f}},
        {{1, 0, 0}, -35, {1, 0, 1}, {0.5f, 2, 1}},
        {{0, 0, 0.5f}, 15, {0, 1, 0}, {1, -1, 0.75f}}},
       {0.1f, 0.7f, 1},
       false,
       false},
  };

  Camera* camera = Camera::current();
  const glm::mat4 inverseVP = glm::inverse(camera->getVP());
  const glm::mat3 cameraAxes = glm::mat3(glm::inverse(camera->getView()));
  const glm::vec3 eye = camera->c_position();
  // The ray through the centre of pixel (400, 300).
  const glm::vec2 ndc((400.5f / SCREEN_WIDTH) * 2.0f - 1.0f,
                      (300.5f / SCREEN_HEIGHT) * 2.0f - 1.0f);
  const glm::vec4 nearH = inverseVP * glm::vec4(ndc, -1.0f, 1.0f);
  const glm::vec4 farH = inverseVP * glm::vec4(ndc, 1.0f, 1.0f);
  const glm::vec3 rayOrigin = glm::vec3(nearH) / nearH.w;
  const glm::vec3 rayDir = glm::normalize(glm::vec3(farH) / farH.w - rayOrigin);
  const glm::vec3 target = rayOrigin + rayDir * 3.0f;
  runPass(r, Pass::BLOCKS);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<Node>> nodes;
    for (size_t i = 0; i + 1 < c.chain.size(); ++i)
      nodes.push_back(std::make_unique<Node>(nodes.empty() ? nullptr : nodes.back().get()));
    Model model(nodes.empty() ? nullptr : nodes.back().get());
    for (size_t i = 0; i < c.chain.size(); ++i) {
      Node& node = i + 1 < c.chain.size() ? *nodes[i] : model;
      node.e_position() = c.chain[i].position;
      node.e_rotation() = turn(c.chain[i].degrees, c.chain[i].axis);
      node.e_scale() = c.chain[i].scale;
    }
    const glm::mat4 world = model.getTransformMatrix();
    const glm::mat3 linear(world);
    const glm::vec3 planeNormal = glm::normalize(cameraAxes * c.worldNormal);

    // The local plane whose image is the world plane: normals map by the inverse transpose, so
    // the local normal is the transpose times the world one.
    const glm::vec3 localNormal = glm::normalize(glm::transpose(linear) * planeNormal);
    const glm::vec3 localCentre = glm::vec3(glm::inverse(world) * glm::vec4(target, 1.0f));
    const glm::vec3 helper =
        std::abs(localNormal.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 t1 = glm::normalize(glm::cross(localNormal, helper));
    const glm::vec3 t2 = glm::cross(localNormal, t1);
    // Large enough locally that even the smallest scale leaves the centre pixel well inside.
    const float radius = 8.0f;
    glm::vec3 corners[3];
    for (int k = 0; k < 3; ++k) {
      const float a = glm::radians(120.0f * static_cast<float>(k));
      corners[k] = localCentre + radius * (std::cos(a) * t1 + std::sin(a) * t2);
    }
    glm::vec3 worldCorners[3];
    for (int k = 0; k < 3; ++k) worldCorners[k] = glm::vec3(world * glm::vec4(corners[k], 1.0f));
    const glm::vec3 windingNormal =
        glm::cross(worldCorners[1] - worldCorners[0], worldCorners[2] - worldCorners[0]);
    if ((glm::dot(windingNormal, eye - target) > 0.0f) != c.windTowardsCamera) {
      std::swap(corners[1], corners[2]);
      std::swap(worldCorners[1], worldCorners[2]);
    }
    // The file's normal, in local space, along the local right-hand-rule normal or against it.
    glm::vec3 localWinding =
        glm::normalize(glm::cross(corners[1] - corners[0], corners[2] - corners[0]));
    const glm::vec3 fileNormal = c.normalAlongWinding ? localWinding : -localWinding;
    glm::vec3 normals[3] = {fileNormal, fileNormal, fileNormal};
    uint32_t indices[3] = {0, 1, 2};
    model.load_verteces(corners, 3);
    model.load_normals(normals, 3);
    model.load_indices(indices, 3);
    model.material.kd = glm::vec3(0.5f, 0.25f, 0.75f);

    drawAlone(r, model);

    const std::vector<float> p = texels(r.gbuffer.gPosition, 400, 300, 1, GL_RGB, 3);
    const std::vector<float> n = texels(r.gbuffer.gNormal, 400, 300, 1, GL_RGB, 3);
    const glm::vec3 position(p[0], p[1], p[2]), normal(n[0], n[1], n[2]);
    const float along = glm::dot(target - rayOrigin, planeNormal) / glm::dot(rayDir, planeNormal);
    const glm::vec3 expectedPosition = rayOrigin + rayDir * along;
    EXPECT_LT(glm::length(position - expectedPosition), 1e-3f)
        << "at " << position.x << ", " << position.y << ", " << position.z;

    const glm::vec3 seen =
        glm::dot(planeNormal, eye - expectedPosition) > 0.0f ? planeNormal : -planeNormal;
    EXPECT_NEAR(glm::length(normal), 1.0f, 2.0f * HALF_STEP) << "unit length";
    EXPECT_LT(angleBetween(normal, seen), 0.15f)
        << "normal " << normal.x << ", " << normal.y << ", " << normal.z << " against " << seen.x
        << ", " << seen.y << ", " << seen.z;
    for (int k = 0; k < 2; ++k) {
      const glm::vec3 edge = glm::normalize(worldCorners[k + 1] - worldCorners[0]);
      EXPECT_LT(std::abs(glm::dot(normal, edge)), 3.0f * HALF_STEP)
          << "perpendicular to edge " << k;
    }
  }
}

// A model without textures samples white in all three slots, whatever an earlier draw left on
// the slots' units: its G-buffer colours are its material's own.
TEST_F(GeometryPassTest, UntexturedSlotsSampleWhiteWhateverWasDrawnBefore) {
  Renderer& r = *renderer;
  runPass(r, Pass::BLOCKS);
  // An earlier draw's textures: black on every slot's unit.
  const unsigned char black[4] = {0, 0, 0, 255};
  Texture earlier(1, 1, const_cast<unsigned char*>(black), UNIT_DIFFUSE, GL_RGBA8, GL_RGBA,
                  GL_UNSIGNED_BYTE);
  for (unsigned unit : {UNIT_DIFFUSE, UNIT_AMBIENT, UNIT_SPECULAR}) earlier.useOn(unit);

  // No texture coordinates at all.
  Model quad = viewFillingQuad();
  quad.material.ka = glm::vec3(0.4f, 0.6f, 0.2f);
  quad.material.kd = glm::vec3(0.5f, 0.25f, 0.75f);
  quad.material.ks = glm::vec3(0.8f, 0.4f, 0.2f);

  drawAlone(r, quad);

  // Diffuse and ambient are decoded from sRGB: white stays 1. The specular term is the
  // luminance of ks (Rec. 709 weights).
  const float specular = 0.2126f * 0.8f + 0.7152f * 0.4f + 0.0722f * 0.2f;
  const int samples[][2] = {{0, 0}, {400, 300}, {799, 599}, {13, 577}};
  for (const auto& at : samples) {
    SCOPED_TRACE("pixel " + std::to_string(at[0]) + ", " + std::to_string(at[1]));
    const std::vector<float> d = texels(r.gbuffer.gDiffuseP, at[0], at[1], 1, GL_RGBA, 4);
    const std::vector<float> a = texels(r.gbuffer.gAmbientSpecular, at[0], at[1], 1, GL_RGBA, 4);
    EXPECT_NEAR(d[0], 0.5f, HALF_STEP);
    EXPECT_NEAR(d[1], 0.25f, HALF_STEP);
    EXPECT_NEAR(d[2], 0.75f, HALF_STEP);
    // gAmbientSpecular holds 8 bits a channel here.
    EXPECT_NEAR(a[0], 0.4f, 1.0f / 255.0f);
    EXPECT_NEAR(a[1], 0.6f, 1.0f / 255.0f);
    EXPECT_NEAR(a[2], 0.2f, 1.0f / 255.0f);
    EXPECT_NEAR(a[3], specular, 1.0f / 255.0f);
  }
}

// In the demo's own frame the floor, which has no textures, is drawn after the textured model:
// every floor texel holds the floor's diffuse colour 0.9, untinted by the model's images.
TEST_F(GeometryPassTest, DemoFloorIsUntintedByTheModelDrawnBeforeIt) {
  Renderer& r = *renderer;
  renderFrameUpTo(r, Pass::GEOMETRY);
  const int count = SCREEN_WIDTH * SCREEN_HEIGHT;
  std::vector<float> positions(static_cast<size_t>(3 * count));
  std::vector<float> diffuse(static_cast<size_t>(4 * count));
  glGetTextureImage(r.gbuffer.gPosition.getHandler(), 0, GL_RGB, GL_FLOAT,
                    static_cast<GLsizei>(positions.size() * sizeof(float)), positions.data());
  glGetTextureImage(r.gbuffer.gDiffuseP.getHandler(), 0, GL_RGBA, GL_FLOAT,
                    static_cast<GLsizei>(diffuse.size() * sizeof(float)), diffuse.data());
  int floorTexels = 0, tinted = 0;
  for (int i = 0; i < count; ++i) {
    // The floor is the plane y = -1; the model stands above it.
    if (std::abs(positions[3 * i + 1] + 1.0f) > 1e-4f) continue;
    ++floorTexels;
    for (int k = 0; k < 3; ++k)
      if (std::abs(diffuse[4 * i + k] - 0.9f) > HALF_STEP) {
        ++tinted;
        break;
      }
  }
  EXPECT_GT(floorTexels, 10000) << "the floor should fill much of the view";
  EXPECT_EQ(tinted, 0) << "floor texels whose colour is not the floor's own";
}

// The material's specular power goes into the alpha of the half-float gDiffuseP, whose largest
// finite value is (2 - 2^-10) 2^15 = 65504: a power above that is stored as 65504, not as
// infinity, and a negative one as 0; powers the format holds are stored as they are. The power
// is 1000 over a file's Ns, so an Ns near zero gives an infinite one. Drivers may saturate a
// finite float too large for the target or turn it into infinity; infinity they keep.
TEST_F(GeometryPassTest, SpecularPowerStoredWithinTheHalfFloatRange) {
  Renderer& r = *renderer;
  runPass(r, Pass::BLOCKS);
  Model quad = viewFillingQuad();

  const float largestHalf = (2.0f - std::ldexp(1.0f, -10)) * std::ldexp(1.0f, 15);
  const struct {
    float power, stored;
  } cases[] = {
      {0.0f, 0.0f},
      {32.0f, 32.0f},
      {1000.0f, 1000.0f},
      {largestHalf, largestHalf},
      {65536.0f, largestHalf},
      {1.0e6f, largestHalf},
      {1.0e30f, largestHalf},
      {INFINITY, largestHalf},
      {-3.0f, 0.0f},
      {-1.0e6f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("power " + std::to_string(c.power));
    quad.material.p = c.power;
    drawAlone(r, quad);
    const std::vector<float> d = texels(r.gbuffer.gDiffuseP, 400, 300, 1, GL_RGBA, 4);
    EXPECT_EQ(d[3], c.stored);
  }
}

// A flat quad under parents that scale it unevenly, mirror it and turn it: the geometry pass
// must store the surface's own normal, which the G-buffer's positions show, the finite
// differences of the stored world positions across the quad, turned towards the camera.
TEST_F(GeometryPassTest, GeometryNormalsStayPerpendicularUnderScaledParents) {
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
