// The occlusion passes as a function of their inputs: a box on a floor drawn by the real
// geometry pass, seen by orthographic cameras from several sides and distances (and by one
// perspective camera for comparison), and every pixel of the raw and the blurred term held
// against the value the occlusion formula gives for the G-buffer as it was drawn, worked out
// here from the kernel, the noise and the camera block; and, under either projection, open
// surfaces left unoccluded while the crease where the box meets the floor is found.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/Renderer.h"
#include "gl_fixture.h"
#include "gpu/Slots.h"
#include "renderer_fixture.h"
#include "view/Camera.h"

namespace {

constexpr int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;
// The occlusion block's sampling radius and depth bias (a fraction of the radius).
constexpr double RADIUS = 0.05, BIAS = 0.025;

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// The range of values a pixel may take: where a sample's outcome sits within rounding of a
// decision (a texel edge, the depth comparison), both outcomes are allowed.
struct Interval {
  double lo = 0.0, hi = 0.0;
};

// The occlusion formula, for one G-buffer and camera block:
// - a pixel with no normal (background) is open, 1.0;
// - otherwise, in view space, p = the pixel's position, n = its normal; the rotation noise
//   texel of the pixel's place in the 4 x 4 tile, made perpendicular to n by Gram-Schmidt,
//   is the tangent t, b = n x t;
// - the pixel takes four of the 64 kernel samples, s, s + 16, s + 32, s + 48, with s the
//   entry of the 4 x 4 ordered-dither (Bayer) matrix at its place in the tile, so a tile
//   uses each sample once; sample k lies at p + RADIUS (t k.x + b k.y + n k.z);
// - a sample projected onto the screen reads the G-buffer texel under it (the edge texel
//   when it falls beyond the screen); a background texel occludes nothing; otherwise it
//   occludes when the surface there is at least the bias nearer the camera than the sample,
//   weighted by smoothstep(0, 1, RADIUS / |p.z - its depth|) so that a surface far in front
//   darkens little;
// - the bias is BIAS RADIUS plus one pixel's footprint (the view height a pixel covers at
//   the pixel's depth) times the tangent of the angle between n and the view ray, that
//   angle's cosine taken no lower than 0.2;
// - the pixel's value is 1 - (sum of the weights) / (samples taken).
struct Reference {
  const std::vector<glm::vec3>& position;  // world, as the G-buffer holds it
  const std::vector<glm::vec3>& normal;
  glm::dmat4 view, projection;
  const glm::vec3* kernel;
  const std::array<glm::vec3, 16>& noise;

  static constexpr int BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

  bool background(int i) const { return glm::dot(normal[i], normal[i]) < 1e-6f; }

  double viewDepth(const glm::vec3& world) const {
    return (view * glm::dvec4(glm::dvec3(world), 1.0)).z;
  }

  Interval raw(int x, int y) const {
    const int i = y * W + x;
    if (background(i)) return {1.0, 1.0};
    const glm::dvec3 p(view * glm::dvec4(glm::dvec3(position[i]), 1.0));
    const glm::dvec3 n = glm::normalize(glm::dmat3(view) * glm::dvec3(normal[i]));
    const glm::dvec3 r(noise[(y % 4) * 4 + x % 4]);
    glm::dvec3 t = r - n * glm::dot(r, n);
    if (glm::dot(t, t) < 1e-6)
      t = glm::cross(n, std::abs(n.z) < 0.9 ? glm::dvec3(0, 0, 1) : glm::dvec3(1, 0, 0));
    t = glm::normalize(t);
    const glm::dvec3 b = glm::cross(n, t);

    // Perspective: w = -z, rays from the eye; orthographic: w = 1, rays along -z.
    const bool perspective = projection[3][3] == 0.0;
    const double w = perspective ? -p.z : 1.0;
    const glm::dvec3 ray = perspective ? p : glm::dvec3(0, 0, -1);
    const double footprint = 2.0 * w / (projection[1][1] * H);
    const double cosView = std::max(std::abs(glm::dot(n, glm::normalize(ray))), 0.2);
    const double bias = BIAS * RADIUS + footprint * std::sqrt(1.0 - cosView * cosView) / cosView;

    double lo = 0.0, hi = 0.0;
    int used = 0;
    for (int k = BAYER[y % 4][x % 4]; k < 64; k += 16) {
      const glm::dvec3 sample = p + RADIUS * (t * double(kernel[k].x) + b * double(kernel[k].y) +
                                              n * double(kernel[k].z));
      const glm::dvec4 clip = projection * glm::dvec4(sample, 1.0);
      const glm::dvec2 uv = glm::clamp(glm::dvec2(clip) / clip.w * 0.5 + 0.5, 0.0, 1.0);
      ++used;
      // The texels nearest sampling may pick: two where uv lies within rounding of an edge.
      std::vector<int> columns = texels(uv.x * W, W), rows = texels(uv.y * H, H);
      double least = 1e9, most = -1e9;
      for (int row : rows)
        for (int column : columns) {
          const glm::vec3& scene = position[row * W + column];
          double lower = 0.0, upper = 0.0;
          if (scene != glm::vec3(0.0f)) {
            const double depth = viewDepth(scene);
            const double weight = smoothstep(0.0, 1.0, RADIUS / std::abs(p.z - depth));
            // The shader's single-precision depths of a few units carry errors near 1e-6;
            // 2e-5 covers them and stays far below the smallest bias (1.25e-3).
            const double margin = depth - (sample.z + bias);
            if (margin >= 2e-5)
              lower = upper = weight;
            else if (margin > -2e-5)
              upper = weight;
          }
          least = std::min(least, lower);
          most = std::max(most, upper);
        }
      lo += least;
      hi += most;
    }
    return {1.0 - hi / used, 1.0 - lo / used};
  }

  static std::vector<int> texels(double u, int size) {
    const double nearest = std::round(u);
    if (std::abs(u - nearest) < 1e-3 && nearest > 0 && nearest < size)
      return {static_cast<int>(nearest) - 1, static_cast<int>(nearest)};
    return {std::clamp(static_cast<int>(std::floor(u)), 0, size - 1)};
  }
};

// The blur: the mean of the 4 x 4 texels from the pixel - 2 to the pixel + 1, the window slid
// inwards at the screen's edges.
Interval blurred(const std::vector<Interval>& raw, int x, int y) {
  const int x0 = std::clamp(x - 2, 0, W - 4), y0 = std::clamp(y - 2, 0, H - 4);
  Interval sum;
  for (int j = y0; j < y0 + 4; ++j)
    for (int i = x0; i < x0 + 4; ++i) {
      sum.lo += raw[j * W + i].lo;
      sum.hi += raw[j * W + i].hi;
    }
  return {sum.lo / 16.0, sum.hi / 16.0};
}

std::vector<float> readRed(const Texture& texture) {
  std::vector<float> values(W * H);
  glGetTextureImage(texture.getHandler(), 0, GL_RED, GL_FLOAT,
                    static_cast<GLsizei>(values.size() * sizeof(float)), values.data());
  return values;
}

// Pixels of `got` outside `want` widened by `slack`; a message on the first few, or nothing.
std::string outside(const char* what, const std::vector<float>& got,
                    const std::vector<Interval>& want, double slack) {
  int count = 0;
  std::ostringstream message;
  for (int i = 0; i < W * H; ++i) {
    if (got[i] >= want[i].lo - slack && got[i] <= want[i].hi + slack) continue;
    if (++count <= 5)
      message << "\n  " << what << " at (" << i % W << ", " << i / W << "): " << got[i]
              << ", formula " << want[i].lo << " to " << want[i].hi;
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels of the " + what + " off the formula:" + message.str();
}

// The fixture of both tests: a box this wide and tall standing on the floor.
constexpr float HALF = 0.25f, HEIGHT = 0.5f;

// World distance from the crease where the box meets the floor: along the floor to the box's
// foot, up the box's sides.
float creaseDistance(glm::vec3 p) {
  if (p.y > 1e-3f) return p.y;
  const float dx = std::max(std::abs(p.x) - HALF, 0.0f), dz = std::max(std::abs(p.z) - HALF, 0.0f);
  return std::sqrt(dx * dx + dz * dz);
}

class OcclusionValuesTest : public RendererTest {};

TEST_F(OcclusionValuesTest, EveryPixelTakesTheFormulasValueUnderEitherProjection) {
  Renderer& r = *renderer;
  Mesh floor, box, wall;
  floor.quad({-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}, {0, 1, 0});
  box.box({-HALF, 0, -HALF}, {HALF, HEIGHT, HALF});
  // Far off to the side, with nothing around it, just behind the plane of the world's origin
  // as a camera looking along -Z sees it: background texels must occlude nothing, while the
  // origin, which their zero positions name, would lie in front of it.
  wall.quad({49.5f, 0.1f, -0.02f}, {50.5f, 0.1f, -0.02f}, {50.5f, 0.5f, -0.02f},
            {49.5f, 0.5f, -0.02f}, {0, 0, 1});
  Scene scene;
  scene.models.reserve(3);
  scene.models.push_back(floor.model());
  scene.models.push_back(box.model());
  scene.models.push_back(wall.model());

  // Float targets of the test's own beside the renderer's 8-bit ones, which would clamp an
  // infinity and cannot hold a NaN: the same programs draw into both.
  unsigned drawBuffer[1] = {GL_COLOR_ATTACHMENT0};
  FBO rawFBO(drawBuffer, 1);
  Texture rawFloat(W, H, GL_COLOR_ATTACHMENT0, UNIT_OCCLUSION_RAW, GL_R32F, GL_RED, GL_FLOAT);
  FBO blurFBO(drawBuffer, 1);
  Texture blurFloat(W, H, GL_COLOR_ATTACHMENT0, UNIT_OCCLUSION, GL_R32F, GL_RED, GL_FLOAT);
  FBO::useDefault(GL_FRAMEBUFFER);

  const float ASPECT = static_cast<float>(W) / H;
  const glm::vec3 eye(0.3f, 2.0f, 2.0f), back(0, 1, 1);
  struct View {
    const char* name;
    Camera camera;
    double creaseAtMost;  // the formula's mean over the crease, where the view shows it
    bool openFloor;       // the floor fills most of the view, beyond the box's reach
  } views[] = {
      {"orthographic, looking down at 45 degrees",
       Camera(float(W), float(H), eye, glm::vec3(-45, 0, 0)), 0.95, true},
      {"orthographic, 30 units farther back",
       Camera(float(W), float(H), eye + 30.0f * back, glm::vec3(-45, 0, 0)), 0.95, true},
      // The box's walls stand edge-on: beside its foot the samples find only its top, half a
      // unit in front, which the range weight lets darken a little.
      {"orthographic, straight down onto the floor",
       Camera(float(W), float(H), glm::vec3(0.1f, 3.0f, 0.2f), glm::vec3(-90, 0, 0)), 0.995, true},
      {"orthographic, grazing the floor at 78 degrees",
       Camera(float(W), float(H), glm::vec3(0.2f, 0.7f, 3.0f), glm::vec3(-12, 0, 0)), 0.95, true},
      // Beyond the grazing limit of the slope term: the cosine is taken as 0.2.
      {"orthographic, grazing the floor at 84 degrees",
       Camera(float(W), float(H), glm::vec3(0.2f, 0.35f, 3.0f), glm::vec3(-6, 0, 0)), 0.95, false},
      {"orthographic, turned and tilted",
       Camera(float(W), float(H), glm::vec3(2.2f, 1.9f, 1.4f), glm::vec3(-35, -55, 0)), 0.95, true},
      {"orthographic, a wall square to the view against the background",
       Camera(float(W), float(H), glm::vec3(50.0f, 0.3f, 5.0f), glm::vec3(0)), 0.0, false},
      {"perspective, looking down at 45 degrees", Camera(ASPECT, eye, glm::vec3(-45, 0, 0), 60),
       0.95, false},
  };
  for (View& v : views) {
    SCOPED_TRACE(v.name);
    const UseCamera chosen(v.camera);
    drawSceneAndOcclusion(r, scene);
    ssaoBlurPass(r.ssaoBlur.fbo, r.ssaoBlurShader, r.ssao.texture, r.screenQuad);
    ssaoPass(rawFBO, r.ssaoShader, r.gbuffer.gPosition, r.gbuffer.gNormal,
             r.ssaoInputs.noiseTexture, r.screenQuad);
    ssaoBlurPass(blurFBO, r.ssaoBlurShader, rawFloat, r.screenQuad);
    FBO::useDefault(GL_FRAMEBUFFER);

    std::vector<glm::vec3> position(W * H), normal(W * H);
    glGetTextureImage(r.gbuffer.gPosition.getHandler(), 0, GL_RGB, GL_FLOAT,
                      static_cast<GLsizei>(position.size() * sizeof(glm::vec3)), position.data());
    glGetTextureImage(r.gbuffer.gNormal.getHandler(), 0, GL_RGB, GL_FLOAT,
                      static_cast<GLsizei>(normal.size() * sizeof(glm::vec3)), normal.data());
    const Reference formula{position,
                            normal,
                            glm::dmat4(v.camera.getView()),
                            glm::dmat4(v.camera.getProjection()),
                            r.ssaoInputs.ssaoData.kernel,
                            r.ssaoInputs.ssaoNoise};
    std::vector<Interval> raw(W * H), blur(W * H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) raw[y * W + x] = formula.raw(x, y);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) blur[y * W + x] = blurred(raw, x, y);

    const std::vector<float> rawGot = readRed(rawFloat), blurGot = readRed(blurFloat);
    int notFinite = 0;
    for (int i = 0; i < W * H; ++i)
      notFinite += !std::isfinite(rawGot[i]) + !std::isfinite(blurGot[i]);
    EXPECT_EQ(notFinite, 0) << "infinite or NaN values in the raw or the blurred term";

    // The float targets hold the shader's arithmetic, within rounding of the formula's; the
    // window's 8-bit targets hold it to half a level, the blur of 8-bit input to one level.
    const double ROUNDING = 1e-4, LEVEL = 1.0 / 255.0;
    std::string failure = outside("raw term", rawGot, raw, ROUNDING);
    EXPECT_TRUE(failure.empty()) << failure;
    failure = outside("blurred term", blurGot, blur, ROUNDING);
    EXPECT_TRUE(failure.empty()) << failure;
    failure = outside("8-bit raw term", readRed(r.ssao.texture), raw, LEVEL / 2 + ROUNDING);
    EXPECT_TRUE(failure.empty()) << failure;
    failure = outside("8-bit blurred term", readRed(r.ssaoBlur.texture), blur, LEVEL + ROUNDING);
    EXPECT_TRUE(failure.empty()) << failure;

    // What the formula says of the fixture: the open floor, beyond the sampling radius of any
    // box pixel, gets no occlusion at all, and the crease a good deal.
    int open = 0, openDark = 0, crease = 0, undecided = 0;
    double creaseWant = 0.0, creaseGot = 0.0;
    const int reach = static_cast<int>(std::ceil(RADIUS * v.camera.getProjection()[1][1] * H / 2));
    for (int y = reach; y < H - reach; ++y)
      for (int x = reach; x < W - reach; ++x) {
        const int i = y * W + x;
        if (formula.background(i)) continue;
        undecided += raw[i].lo != raw[i].hi;
        const float d = creaseDistance(position[i]);
        if (d < 0.1f * RADIUS) {
          ++crease;
          creaseWant += raw[i].lo;
          creaseGot += rawGot[i];
          continue;
        }
        if (position[i].y > 1e-3f || !v.openFloor) continue;
        bool nearBox = false;
        for (int dy = -reach; dy <= reach && !nearBox; dy += 2)
          for (int dx = -reach; dx <= reach && !nearBox; dx += 2)
            nearBox = position[(y + dy) * W + x + dx].y > 1e-3f;
        if (nearBox) continue;
        ++open;
        openDark += raw[i].lo != 1.0 || rawGot[i] != 1.0f;
      }
    if (v.openFloor) {
      EXPECT_GT(open, 1000);
      EXPECT_EQ(openDark, 0) << "open floor pixels not at 1.0, of " << open;
    }
    if (v.creaseAtMost > 0.0) {
      ASSERT_GT(crease, 0);
      EXPECT_LT(creaseWant / crease, v.creaseAtMost) << "the crease should be found";
      std::printf(
          "%s: %d crease pixels, mean %.4f (formula %.4f); %d open floor pixels at 1.0; "
          "%d pixels undecided\n",
          v.name, crease, creaseGot / crease, creaseWant / crease, open, undecided);
    }
    EXPECT_LT(undecided, W * H / 1000) << "too many pixels within rounding of a decision";
  }
}

// A box standing on a floor, seen from above at 45 degrees through an orthographic camera and
// through a perspective one at the same place: the raw occlusion term of the real geometry and
// occlusion passes. Flat open surfaces (farther than two sampling radii from the crease where
// the box meets the floor) must come out unoccluded under both projections, while the crease
// itself is still found.
TEST_F(OcclusionValuesTest, OcclusionDarkensOnlyCreasesUnderBothProjections) {
  Renderer& r = *renderer;
  Mesh floor, box;
  floor.quad({-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}, {0, 1, 0});
  box.box({-HALF, 0, -HALF}, {HALF, HEIGHT, HALF});
  Scene scene;
  scene.models.reserve(2);
  scene.models.push_back(floor.model());
  scene.models.push_back(box.model());

  const float radius = static_cast<float>(RADIUS);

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
      if (d > 2 * radius) {
        ++open;
        openSum += occlusion[i];
        if (occlusion[i] < 0.5f) ++darkOpen;
      } else if (d < 0.1f * radius) {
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

}  // namespace
