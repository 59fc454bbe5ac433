// The sky in every direction the camera can be turned to: the renderer's own sky program, cube
// mesh and cube map, drawn into the window under the renderer's camera class turned by mouse
// look, checked pixel by pixel against the colour the six face images give along each pixel's
// ray by GL's cube-map rules, for a perspective and an orthographic camera; and a camera with a
// view wider than a face, turned to each axis, against the face images at the texels those rules
// pick over a grid from corner to corner.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL  // glm::rotation
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "app/Renderer.h"
#include "cube_faces.h"
#include "gl_fixture.h"
#include "renderer_fixture.h"
#include "sky_faces.h"
#include "view/Camera.h"

namespace {

// The colour GL's cube-map rules give along `d` when the major axis is `axis` (0, 1, 2): the
// face and (sc, tc, ma) from the selection table, s = (sc / |ma| + 1) / 2 and likewise t, then
// the face's bilinear filter.
glm::dvec3 skyAlong(const SkyFaces& sky, glm::dvec3 d, int axis) {
  int f;
  double sc, tc, ma;
  if (axis == 0) {
    f = d.x > 0 ? 0 : 1;
    sc = d.x > 0 ? -d.z : d.z;
    tc = -d.y;
    ma = std::abs(d.x);
  } else if (axis == 1) {
    f = d.y > 0 ? 2 : 3;
    sc = d.x;
    tc = d.y > 0 ? d.z : -d.z;
    ma = std::abs(d.y);
  } else {
    f = d.z > 0 ? 4 : 5;
    sc = d.z > 0 ? d.x : -d.x;
    tc = -d.y;
    ma = std::abs(d.z);
  }
  return sky.face[f].bilinear((sc / ma + 1.0) * 0.5, (tc / ma + 1.0) * 0.5);
}

// Where two components of `d` are within rounding of each other, GL may take either as the
// major axis; the candidates are the axes within that distance of the largest magnitude.
std::vector<int> majorAxes(glm::dvec3 d) {
  const glm::dvec3 a = glm::abs(d);
  const double top = std::max({a.x, a.y, a.z});
  std::vector<int> axes;
  for (int k = 0; k < 3; ++k)
    if (a[k] >= top * (1.0 - 1e-5)) axes.push_back(k);
  return axes;
}

// Turning by mouse look: yaw `yaw` degrees to the right about the world's vertical and pitch
// `pitch` degrees up about the camera's own horizontal axis, from the default camera's
// orientation (looking along +Z, upright). The camera is at rest before, so its orientation is
// then Y(-yaw) x Y(180) x X(pitch); worked out by hand, its axes in the world are:
struct Turn {
  double yaw, pitch;  // degrees
  glm::dvec3 forward() const {
    const double t = glm::radians(yaw), b = glm::radians(pitch);
    return {-std::cos(b) * std::sin(t), std::sin(b), std::cos(b) * std::cos(t)};
  }
  glm::dvec3 right() const {
    const double t = glm::radians(yaw);
    return {-std::cos(t), 0.0, -std::sin(t)};
  }
  glm::dvec3 up() const {
    const double t = glm::radians(yaw), b = glm::radians(pitch);
    return {std::sin(b) * std::sin(t), std::cos(b), -std::sin(b) * std::cos(t)};
  }
};

// The mouse look that ends at `d` (a unit direction) from the default orientation; for a
// vertical `d` the yaw is `yawWhenVertical`, since there the yaw only turns the picture.
Turn turnTowards(glm::dvec3 d, double yawWhenVertical = 0.0) {
  d = glm::normalize(d);
  const double horizontal = std::hypot(d.x, d.z);
  const double yaw = horizontal < 1e-9 ? yawWhenVertical : glm::degrees(std::atan2(-d.x, d.z));
  return {yaw, glm::degrees(std::atan2(d.y, horizontal))};
}

struct Direction {
  std::string name;
  Turn turn;
};

// The six axes, the twelve edges and eight corners of the cube, straight up and down turned
// two ways, and a camera pitched on over the top, upside down.
std::vector<Direction> directions() {
  std::vector<Direction> list;
  auto add = [&](const std::string& kind, glm::dvec3 d) {
    std::ostringstream name;
    name << kind << " (" << d.x << ", " << d.y << ", " << d.z << ")";
    list.push_back({name.str(), turnTowards(d)});
  };
  for (int k = 0; k < 3; ++k)
    for (double sign : {1.0, -1.0}) {
      glm::dvec3 d(0.0);
      d[k] = sign;
      add("axis", d);
    }
  for (int k = 0; k < 3; ++k)  // the edges across axis k
    for (double a : {1.0, -1.0})
      for (double b : {1.0, -1.0}) {
        glm::dvec3 d(0.0);
        d[(k + 1) % 3] = a;
        d[(k + 2) % 3] = b;
        add("edge", d);
      }
  for (double x : {1.0, -1.0})
    for (double y : {1.0, -1.0})
      for (double z : {1.0, -1.0}) add("corner", {x, y, z});
  // Straight up and down with the picture turned off the cube's axes.
  list.push_back({"straight up, turned 30 degrees", {30.0, 90.0}});
  list.push_back({"straight down, turned 30 degrees", {-30.0, -90.0}});
  list.push_back({"pitched on past straight up, upside down", {20.0, 125.0}});
  return list;
}

// Cube faces in GL's order +X, -X, +Y, -Y, +Z, -Z.
const glm::vec3 FACE_AXES[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};

class SkyDirectionsTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(sky().error.empty()) << sky().error;
    rotation = Camera::current()->c_rotation();
  }
  void TearDown() override {
    if (!renderer) return;
    Camera::current()->e_rotation() = rotation;
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
  }

  // Turns `camera` (at rest in the default orientation) by mouse look, draws the sky over a
  // cleared window as the frame does after the depth hand-over and returns the window's RGB
  // levels, bottom row first.
  static std::vector<uint8_t> drawSkyTurned(Camera& camera, const Turn& turn) {
    Renderer& r = *renderer;
    const float s = camera.getSensitivity();
    // Right and up are positive cursor motion; the angles are radians over the sensitivity.
    camera.rotate(glm::vec2(static_cast<float>(glm::radians(turn.yaw) / s),
                            static_cast<float>(glm::radians(turn.pitch) / s)));
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    FBO::useDefault(GL_FRAMEBUFFER);
    glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    glClearColor(CLEAR[0] / 255.0f, CLEAR[1] / 255.0f, CLEAR[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    skyboxPass(r.skyboxShader, r.skyboxTexture, r.skyboxCube);
    std::vector<uint8_t> picture(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return picture;
  }

  // How often the sky pass draws each pixel under the camera as it stands, counted in the
  // stencil of a target of the test's own: the mesh's triangles must tile the view without a
  // gap and without overlapping. Returns the pixels that were not drawn `times` times.
  static std::string countDraws(int times) {
    Renderer& r = *renderer;
    GLuint fbo = 0, colour = 0, depthStencil = 0;
    glCreateFramebuffers(1, &fbo);
    glCreateRenderbuffers(1, &colour);
    glCreateRenderbuffers(1, &depthStencil);
    glNamedRenderbufferStorage(colour, GL_RGBA8, SCREEN_WIDTH, SCREEN_HEIGHT);
    glNamedRenderbufferStorage(depthStencil, GL_DEPTH24_STENCIL8, SCREEN_WIDTH, SCREEN_HEIGHT);
    glNamedFramebufferRenderbuffer(fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    skyboxPass(r.skyboxShader, r.skyboxTexture, r.skyboxCube);
    glDisable(GL_STENCIL_TEST);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    std::vector<uint8_t> count(SCREEN_WIDTH * SCREEN_HEIGHT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                 count.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    FBO::useDefault(GL_FRAMEBUFFER);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depthStencil);
    int fewer = 0, more = 0, first = -1;
    for (size_t i = 0; i < count.size(); ++i) {
      if (count[i] == times) continue;
      (count[i] < times ? fewer : more) += 1;
      if (first < 0) first = static_cast<int>(i);
    }
    if (first < 0) return "";
    std::ostringstream message;
    message << fewer << " pixels drawn fewer than " << times << " times, " << more
            << " more often; the first at (" << first % SCREEN_WIDTH << ", " << first / SCREEN_WIDTH
            << "), " << int(count[first]) << " times";
    return message.str();
  }

  // The camera's view must be the turn worked out by hand: the same axes, the eye ignored.
  static void expectView(Camera& camera, const Turn& turn) {
    const glm::mat4& view = camera.getView();
    const glm::dvec3 axes[3] = {turn.right(), turn.up(), -turn.forward()};
    float worst = 0.0f;
    for (int row = 0; row < 3; ++row)
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(view[k][row] - static_cast<float>(axes[row][k])));
    EXPECT_LT(worst, 1e-5f) << "the mouse look did not give the turn worked out by hand";
  }

  // Compares every pixel of `picture` with the sky along its ray, `ray(x, y)` for the pixel
  // centre; returns a message naming the worst pixel, or nothing when all are within
  // `tolerance` levels and none shows the clear colour.
  template <typename Ray>
  std::string compare(const std::vector<uint8_t>& picture, Ray ray, double tolerance) const {
    double worst = 0.0;
    int worstX = 0, worstY = 0, cleared = 0, off = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        const uint8_t* got = &picture[(y * SCREEN_WIDTH + x) * 3];
        if (got[0] == CLEAR[0] && got[1] == CLEAR[1] && got[2] == CLEAR[2]) ++cleared;
        const glm::dvec3 d = ray(x, y);
        double diff = 1e9;
        for (int axis : majorAxes(d)) {
          const glm::dvec3 want = skyAlong(sky(), d, axis);
          diff = std::min(diff, std::max({std::abs(got[0] - want.r), std::abs(got[1] - want.g),
                                          std::abs(got[2] - want.b)}));
        }
        if (diff > tolerance) ++off;
        if (diff > worst) {
          worst = diff;
          worstX = x;
          worstY = y;
        }
      }
    if (off == 0 && cleared == 0) return "";
    std::ostringstream message;
    message << off << " pixels more than " << tolerance << " levels off, " << cleared
            << " showing the clear colour; worst " << worst << " levels at pixel (" << worstX
            << ", " << worstY << ")";
    return message.str();
  }

  // A colour the sky never has.
  static constexpr uint8_t CLEAR[3] = {255, 0, 255};
  // The texels are 8-bit and the window is 8-bit: the filtered value is rounded once (half a
  // level), and the rasteriser's fixed-point filter weights and interpolated direction move
  // it by a fraction of the difference between neighbouring texels. Measured: llvmpipe within
  // 1.02 levels of the reference over every pixel of all 29 views; twice that leaves room for
  // another rasteriser's weights. A gap in the mesh shows the clear colour, and a wrong face
  // or a flip is tens of levels off over most of the picture.
  static constexpr double TOLERANCE = 2.0;

  // Read on first use, not by every test process at start-up.
  static const SkyFaces& sky() {
    static const SkyFaces faces;
    return faces;
  }

 private:
  glm::quat rotation;
};

// The renderer's own camera (the current one, perspective, 60 degrees high at 4:3) turned by
// mouse look to every direction of the grid: every pixel shows the sky along its own ray, the
// pixel centre's direction through the view worked out from the turn.
TEST_F(SkyDirectionsTest, PerspectiveCameraSeesTheSkyAlongEveryPixelsRay) {
  Camera& camera = *Camera::current();
  const double tanHalf = std::tan(glm::radians(30.0)), aspect = 1.3333334;
  for (const Direction& direction : directions()) {
    SCOPED_TRACE("looking towards " + direction.name);
    camera.e_rotation() = glm::angleAxis(-glm::radians(180.0f), glm::vec3(0, 1, 0));
    const Turn& turn = direction.turn;
    const std::vector<uint8_t> picture = drawSkyTurned(camera, turn);
    expectView(camera, turn);
    const glm::dvec3 f = turn.forward(), r = turn.right(), u = turn.up();
    const std::string failure = compare(
        picture,
        [&](int x, int y) {
          const double nx = (x + 0.5) / SCREEN_WIDTH * 2.0 - 1.0;
          const double ny = (y + 0.5) / SCREEN_HEIGHT * 2.0 - 1.0;
          return f + nx * tanHalf * aspect * r + ny * tanHalf * u;
        },
        TOLERANCE);
    EXPECT_TRUE(failure.empty()) << failure;
    // Each ray leaves the cube once.
    const std::string overlap = countDraws(1);
    EXPECT_TRUE(overlap.empty()) << overlap;
  }
}

// An orthographic camera of the renderer's camera class, away from the origin, turned the same
// way: every pixel's ray runs along the view direction, so the sky, being infinitely far,
// shows the one colour the cube map has there, over the whole window.
TEST_F(SkyDirectionsTest, OrthographicCameraSeesTheSkyAlongTheViewDirection) {
  for (const Direction& direction : directions()) {
    SCOPED_TRACE("looking towards " + direction.name);
    Camera camera(static_cast<float>(SCREEN_WIDTH), SCREEN_HEIGHT, glm::vec3(3.0f, 1.0f, -2.0f),
                  glm::vec3(0.0f, 180.0f, 0.0f));
    const UseCamera chosen(camera);
    const Turn& turn = direction.turn;
    const std::vector<uint8_t> picture = drawSkyTurned(camera, turn);
    expectView(camera, turn);
    const glm::dvec3 f = turn.forward();
    const std::string failure = compare(
        picture, [&](int, int) { return f; }, TOLERANCE);
    EXPECT_TRUE(failure.empty()) << failure;
    // Parallel rays through a closed convex mesh: each crosses it twice, in and out.
    const std::string overlap = countDraws(2);
    EXPECT_TRUE(overlap.empty()) << overlap;
  }
}

// The camera turned to each axis, with a view wider than a face, sees the sky face GL's cube-map
// rules pick for every direction of a grid over that face, from corner to corner, so both
// triangles of every face of the cube mesh and the seams between them are checked, the right
// way round: the expected colour is read from the generated face image itself at the texel
// those rules name.
TEST_F(SkyDirectionsTest, SkyShowsEveryFaceTheRightWayRound) {
  Renderer& r = *renderer;
  const char* const names[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
  // Bilinear, clamped to the face, as the sky cube is filtered; of equal components the first
  // is the major axis.
  auto expected = [&](glm::vec3 direction) {
    const glm::vec3 a = glm::abs(direction);
    const int axis = a.x >= a.y && a.x >= a.z ? 0 : a.y >= a.z ? 1 : 2;
    return glm::vec3(skyAlong(sky(), glm::dvec3(direction), axis) / 255.0);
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
      const glm::mat4& view = wide.getView();
      const glm::vec3 forward = -glm::vec3(view[0][2], view[1][2], view[2][2]);
      ASSERT_GT(glm::dot(forward, FACE_AXES[f]), 0.999f);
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

}  // namespace
