// Camera matrices, mouse look, the camera block record and the cascade slice corners.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "pose_helpers.h"
#include "view/Camera.h"

namespace {

constexpr float EPS = 1e-4f;

void expectNear(const glm::vec3& a, const glm::vec3& b, float eps = EPS) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void expectNear(const glm::mat4& a, const glm::mat4& b, float eps = EPS) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(a[c][r], b[c][r], eps) << "column " << c << " row " << r;
}

// The camera looks along its view space -Z; these are its world-space axes.
glm::vec3 forward(Camera& cam) {
  return glm::vec3(glm::inverse(cam.getView()) * glm::vec4(0, 0, -1, 0));
}
glm::vec3 right(Camera& cam) {
  return glm::vec3(glm::inverse(cam.getView()) * glm::vec4(1, 0, 0, 0));
}

Camera defaultLike() {
  return Camera(1.3333334f, glm::vec3(0), glm::vec3(0, 180, 0), 60);
}

TEST(Camera, CascadeDistancesCoverTheProjectionRange) {
  const float expected[5] = {0.1f, 2.0f, 10.0f, 33.333332f, 100.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(camera_cascade_distances[i], expected[i]) << i;
}

TEST(Camera, DefaultCameraLooksAlongPlusZWithA60DegreeProjection) {
  ASSERT_EQ(Camera::p_current, nullptr);
  Camera* cam = Camera::current();
  expectNear(cam->getView(), glm::mat4(glm::vec4(-1, 0, 0, 0), glm::vec4(0, 1, 0, 0),
                                       glm::vec4(0, 0, -1, 0), glm::vec4(0, 0, 0, 1)));
  expectNear(cam->getProjection(), glm::perspective(glm::radians(60.0f), 1.3333334f, 0.1f, 100.0f),
             1e-6f);
  expectNear(forward(*cam), glm::vec3(0, 0, 1));
}

TEST(Camera, EulerAnglesTurnRightAndUpForPositiveYawAndPitch) {
  struct Case {
    glm::vec3 euler;
    glm::vec3 forward;
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, -1}},
      {{0, 90, 0}, {1, 0, 0}},  // the yaw is negated: positive turns to the right
      {{0, -90, 0}, {-1, 0, 0}},
      {{45, 0, 0}, {0, s, -s}},
      {{0, 0, 90}, {0, 0, -1}},  // roll keeps the direction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.euler.x << " " << c.euler.y << " " << c.euler.z);
    Camera cam(1, glm::vec3(0), c.euler, 60);
    expectNear(forward(cam), c.forward);
  }
  Camera rolled(1, glm::vec3(0), glm::vec3(0, 0, 90), 60);
  expectNear(right(rolled), glm::vec3(0, 1, 0));
}

TEST(Camera, CurrentFallsBackToTheDefaultWhenTheChosenCameraDies) {
  Camera* fallback = Camera::current();
  {
    Camera cam = defaultLike();
    cam.use();
    EXPECT_EQ(Camera::current(), &cam);
  }
  EXPECT_EQ(Camera::p_current, nullptr);
  EXPECT_EQ(Camera::current(), fallback);
}

TEST(Camera, BlockRecordLayout) {
  Camera cam = defaultLike();
  cam.e_position().x = 0.3f;
  const CameraData* data = cam.getData();
  const char* bytes = reinterpret_cast<const char*>(data);
  float projection[16], view[16], position[3];
  std::memcpy(projection, bytes + 0, 64);
  std::memcpy(view, bytes + 64, 64);
  std::memcpy(position, bytes + 128, 12);
  EXPECT_EQ(glm::make_mat4(projection), cam.getProjection());
  EXPECT_EQ(glm::make_vec3(position), glm::vec3(0.3f, 0, 0));
  // The view is current when read: the camera's own position maps to the eye.
  const glm::vec4 eye = glm::make_mat4(view) * glm::vec4(0.3f, 0, 0, 1);
  expectNear(glm::vec3(eye), glm::vec3(0));
  // One shared record, overwritten by every call.
  EXPECT_EQ(Camera::current()->getData(), data);
}

TEST(Camera, MouseLookYawsAboutWorldUpAndPitchesAboutItsOwnAxis) {
  Camera cam(1, glm::vec3(0), glm::vec3(0), 60);
  const float a = 0.05f;  // 10 units of cursor motion at 0.005 rad each

  cam.rotate(glm::vec2(0, 0));
  EXPECT_TRUE(cam.isChanged());
  expectNear(forward(cam), glm::vec3(0, 0, -1));

  cam.rotate(glm::vec2(10, 0));  // cursor to the right: turn right, towards +X
  expectNear(forward(cam), glm::vec3(std::sin(a), 0, -std::cos(a)));

  cam.rotate(glm::vec2(0, 10));  // cursor up: look up
  expectNear(forward(cam),
             glm::vec3(std::cos(a) * std::sin(a), std::sin(a), -std::cos(a) * std::cos(a)));

  // A yaw while pitched keeps the elevation and the right vector level: it turns about the
  // world's vertical, not the camera's tilted one.
  cam.rotate(glm::vec2(10, 0));
  EXPECT_NEAR(forward(cam).y, std::sin(a), EPS);
  EXPECT_NEAR(right(cam).y, 0, EPS);
  EXPECT_NEAR(std::atan2(forward(cam).x, -forward(cam).z), 2 * a, EPS);
}

TEST(Camera, ParentScaleMovesNeitherTheEyeNorItsOrientation) {
  Node parent;
  parent.e_position() = glm::vec3(1, 2, 3);
  parent.e_rotation() = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0));
  Camera cam(1, glm::vec3(0, 0, 1), glm::vec3(0), 60);
  cam.setParent(&parent);
  const glm::mat4 unscaled = cam.getView();
  // The eye is the parent-combined position.
  const glm::vec3 eye = glm::vec3(parent.getTransformMatrix() * glm::vec4(0, 0, 1, 1));
  expectNear(glm::vec3(unscaled * glm::vec4(eye, 1)), glm::vec3(0));

  parent.e_scale() = glm::vec3(3, 0.5f, 2);
  expectNear(cam.getView(), unscaled);
}

// A camera hung under a chain of nodes, viewed once, then only the ancestors move. Its view
// must be the inverse of its rigid world pose: the parents' moves and turns apply, their
// scales stretch neither the camera's offset nor its view (a scale of -1 on two axes is a
// half turn, and stays one). Expected poses worked out by hand: a quarter turn about y takes
// x to -z and z to x, about z x to y and y to -x.
TEST(Camera, ViewUnderMovedParentsIsTheInverseOfItsRigidWorldPose) {
  const glm::quat QUARTER_Y = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  const glm::quat QUARTER_Z = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  struct Case {
    const char* catches;
    std::vector<Pose> ancestors;  // outermost first; they move after the first view
    glm::vec3 position, euler;    // the camera's own
    glm::vec3 eye, fwd, up;       // in the world
  };
  const Case cases[] = {
      {"the eye ignores a moved parent",
       {{{1, 2, 3}}},
       {0, 0, 1},
       {0, 0, 0},
       {1, 2, 4},
       {0, 0, -1},
       {0, 1, 0}},
      {"the view ignores a turned parent",
       {{{0, 0, 0}, QUARTER_Y}},
       {1, 0, 0},
       {0, 0, 0},
       {0, 0, -1},
       {-1, 0, 0},
       {0, 1, 0}},
      {"a parent's non-uniform scale stretches the offset or the view",
       {{{0, 1, 0}, QUARTER_Z, {3, 0.5f, 2}}},
       {1, 0, 0},
       {0, 0, 0},
       {0, 2, 0},
       {0, 0, -1},
       {-1, 0, 0}},
      {"a half turn given as a scale of -1 on two axes",
       {{{0, 0, 0}, {1, 0, 0, 0}, {-1, -1, 1}}},
       {1, 2, 3},
       {0, 90, 0},
       {-1, -2, 3},
       {-1, 0, 0},
       {0, -1, 0}},
      {"two levels: the grandparent's scale moves the parent, not the camera",
       {{{0, 0, 5}, {1, 0, 0, 0}, {2, 2, 2}}, {{1, 0, 0}, QUARTER_Y}},
       {0, 0, 1},
       {0, 0, 0},
       {3, 0, 5},
       {-1, 0, 0},
       {0, 1, 0}},
      {"a move three levels up not passed down",
       {{{0, 4, 0}}, {}, {}},
       {0, 0, 0},
       {0, 0, 0},
       {0, 4, 0},
       {0, 0, -1},
       {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.catches);
    const auto chain = nodeChain(c.ancestors.size());
    Camera cam(1, c.position, c.euler, 60);
    cam.setParent(chain.back().get());
    cam.getVP();
    poseChain(chain, c.ancestors);
    const glm::mat4 want = viewFrom(c.eye, c.fwd, c.up);
    expectNear(cam.getView(), want);
    expectNear(cam.getVP(), cam.getProjection() * want);
    // The block carries the eye the view was built from, for the lighting's view vector.
    const CameraData* data = cam.getData();
    expectNear(data->view, want);
    expectNear(data->position, c.eye);
  }
}

TEST(Camera, CopiesDeriveTheirMatricesFromTheirOwnNode) {
  Camera src = defaultLike();
  src.getProjCoords();
  Camera copy = src;
  expectNear(copy.getVP(), src.getVP());
  EXPECT_TRUE(copy.getProjCoords().first);

  Camera other(800, 600, glm::vec3(5, 0, 0), glm::vec3(0));
  other = src;
  expectNear(other.getView(), src.getView());
  expectNear(other.getProjection(), src.getProjection());
  const auto corners = other.getProjCoords().second;
  const auto expected = src.getProjCoords().second;
  for (int j = 0; j < 8; ++j)
    expectNear(glm::vec3(corners[2][j]), glm::vec3(expected[2][j]), 1e-3f);
}

TEST(Camera, ProjCoordsAreRecomputedOnceAfterEachChange) {
  Camera cam = defaultLike();
  const auto first = cam.getProjCoords();
  EXPECT_TRUE(first.first);
  const glm::vec4 before = first.second[1][0];
  const auto second = cam.getProjCoords();
  EXPECT_FALSE(second.first);
  EXPECT_EQ(second.second, first.second);

  using Change = void (*)(Camera&);
  const Change changes[] = {
      [](Camera& c) { c.e_position().x = 1; },
      [](Camera& c) { c.rotate(glm::vec2(5, 3)); },
      [](Camera& c) { c.setPerspective(90, 1.3333334f); },  // flag follows vp, not the node
      [](Camera& c) { c.setOrtho(800, 600); },
  };
  for (const Change change : changes) {
    change(cam);
    EXPECT_TRUE(cam.getProjCoords().first);
    EXPECT_FALSE(cam.getProjCoords().first);
  }
  EXPECT_NE(cam.getProjCoords().second[1][0], before);
}

TEST(Camera, SlicesMeetAndSpanTheWholeFrustum) {
  Camera cam(1.5f, glm::vec3(1, 2, 3), glm::vec3(20, 40, 10), 70);
  const glm::vec4(*c)[8] = cam.getProjCoords().second;
  const glm::vec3 eye(1, 2, 3), fwd = forward(cam);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) {
      SCOPED_TRACE(testing::Message() << "slice " << i << " corner " << j);
      EXPECT_EQ(c[i][j].w, 1.0f);
      // Even corners lie on the far plane of the slice, odd ones on its near plane.
      const float depth = camera_cascade_distances[i + (j % 2 == 0 ? 1 : 0)];
      EXPECT_NEAR(glm::dot(glm::vec3(c[i][j]) - eye, fwd), depth, depth * 1e-4f);
      if (i < 3 && j % 2 == 0) expectNear(glm::vec3(c[i + 1][j + 1]), glm::vec3(c[i][j]), 1e-3f);
    }
}

TEST(Camera, DefaultCameraFirstSliceEndsTwoUnitsAhead) {
  Camera cam = defaultLike();
  const glm::vec4(*c)[8] = cam.getProjCoords().second;
  const float hh = 2 * std::tan(glm::radians(30.0f));
  const float hw = hh * 1.3333334f;
  // Looking along +Z, screen right (NDC +x) is world -X.
  const glm::vec3 far[4] = {{-hw, hh, 2}, {-hw, -hh, 2}, {hw, hh, 2}, {hw, -hh, 2}};
  for (int k = 0; k < 4; ++k) expectNear(glm::vec3(c[0][2 * k]), far[k]);
}

TEST(Camera, OrthographicSlicesAreEqualBoxes) {
  Camera cam(800, 600, glm::vec3(0), glm::vec3(0));
  expectNear(cam.getProjection(), glm::ortho(-1.0f, 1.0f, -0.75f, 0.75f, 0.1f, 100.0f), 1e-6f);
  const glm::vec4(*c)[8] = cam.getProjCoords().second;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) {
      SCOPED_TRACE(testing::Message() << "slice " << i << " corner " << j);
      const float z = -camera_cascade_distances[i + (j % 2 == 0 ? 1 : 0)];
      expectNear(glm::vec3(c[i][j]), glm::vec3(j >= 4 ? -1 : 1, j % 4 >= 2 ? -0.75f : 0.75f, z),
                 1e-4f * 100);
    }
}

}  // namespace
